// ReadJournalChange: tarnis-check's reading of a table's rollback journal (".JNL").
#pragma once

#include "tools/tarnis-check/TableCheck.h"

namespace tarnischeck {

// Reads the change the journal holds open, as the next program that opens the table puts it back (the entries
// before the first that does not read whole), into the table's journal facts: such a table is not damaged,
// and its files are checked as the put-back leaves them. A table without a journal, and a journal whose
// header does not read (a first write cut short), hold nothing to put back. An error when the change names a
// file the table does not have, which no program can put back.
void ReadJournalChange(TableCheck& check);

}  // namespace tarnischeck
