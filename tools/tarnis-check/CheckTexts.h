// tarnis-check's texts, verbatim: the command's messages and every finding. "%s" stands for a value.
#pragma once

#include <string_view>

namespace tarnischeck::texts {

// Goes to err on its own when the command gets anything but exactly one argument that is not blank
// after trimming, and the command exits with status 2.
inline constexpr std::string_view Usage = "usage: tarnis-check TABLE";
// Filled with the record file's name and then the reason the table cannot be read. It goes to err
// with exit status 2, and no finding is printed then.
inline constexpr std::string_view CannotRead = "tarnis-check: cannot read %s: %s";
// Filled with the journal file's name and printed to err before anything else. It leaves the exit
// status as the findings set it.
inline constexpr std::string_view JournalChangePutBack =
    "tarnis-check: %s holds a change cut short, which the next program that opens the table puts back; the "
    "table is checked as it will be then";
// Level, file, place and text.
inline constexpr std::string_view FindingLine = "%s: %s: %s: %s";
// The first value of FindingLine. Only findings of this level make the command exit with 1.
// Example line: "error: T.DAT: header: the version is 4, not 3".
inline constexpr std::string_view ErrorLevel = "error";
// Warnings print like errors, but on their own they leave the exit status at 0.
inline constexpr std::string_view WarningLevel = "warning";

// Places in a file.
inline constexpr std::string_view FilePlace = "file";
// Place texts fill the third value of a finding line. Those that hold "%s" take their value first,
// e.g. FieldPlace with 3 gives "field 3".
inline constexpr std::string_view HeaderPlace = "header";
inline constexpr std::string_view DescriptorsPlace = "descriptors";
inline constexpr std::string_view FieldPlace = "field %s";
inline constexpr std::string_view SlotAreaPlace = "slot area";
inline constexpr std::string_view SlotPlace = "slot %s";
inline constexpr std::string_view SlotsPlace = "slots";
inline constexpr std::string_view ChainPlace = "free-slot chain";

// Record file header.
inline constexpr std::string_view ShortHeader = "the file has %s bytes, fewer than the 127 of its header";
// Read as a byte, the length can be 0 to 255, so this text covers 51 to 255.
inline constexpr std::string_view DescriptionTooLong =
    "the description's length byte is %s, more than its room of 50";
inline constexpr std::string_view PasswordTooLong =
    "the password's length byte is %s, more than its room of 15";
inline constexpr std::string_view WrongVersion = "the version is %s, not 3";
inline constexpr std::string_view TooManyFields = "the field count is %s, more than 1024";
// The accepted sizes are 0 and 64 through 65535, so a size of 32 or 65536 is named here.
inline constexpr std::string_view BadBlockSize =
    "the large-object block size is %s, neither 0 nor 64 to 65535";
// Paired with UnprotectedPassword: one text for each state of the protection flag, both filled
// with the password's character count.
inline constexpr std::string_view ProtectedPassword =
    "the table is protected but its password has %s characters, not 1 to 15";
inline constexpr std::string_view UnprotectedPassword =
    "the table is not protected but holds a password of %s characters";
// Takes two values: the language id first, then the sort id.
inline constexpr std::string_view UnknownLocale = "language id %s with sort id %s names no installed locale";
// 2147483647 is the largest signed 32-bit value.
inline constexpr std::string_view RecordIdTooLarge = "the last record ID is %s, above 2147483647";
inline constexpr std::string_view ImageChangedMark = "the image-changed mark is %s, neither 0 nor 1";
// These 13 bytes close the 127-byte header.
inline constexpr std::string_view UnusedHeaderBytes = "bytes 114 to 126 are not all zero";
// Filled with the header's count first, then the number of descriptors whose type is 3.
inline constexpr std::string_view BlobCountMismatch =
    "the large-object field count is %s, but %s fields have type 3";
inline constexpr std::string_view TooManyBlobFields = "%s large-object fields, more than 32";
inline constexpr std::string_view RecordSizeMismatch = "the record size is %s, but the stored fields take %s";
inline constexpr std::string_view CalcAreaMismatch =
    "the calculated-field area is %s, but the calculated fields take %s";
// Takes the sum of the two header values. For example, 60000 plus 6000 gives 66000, which passes
// 65535, the largest unsigned 16-bit value.
inline constexpr std::string_view RecordImageTooLarge =
    "record size and calculated-field area come to %s bytes, more than 65535";

// Field descriptors.
inline constexpr std::string_view ShortDescriptors =
    "the file has %s bytes, fewer than the %s that the header and %s descriptors take";
// Filled with the number stored in the descriptor, then the descriptor's position.
inline constexpr std::string_view FieldNumberWrong = "the field number is %s, not its position %s";
inline constexpr std::string_view NameTooLong = "the name's length byte is %s, more than its room of 30";
// Its first value is MinimumText, MaximumText or DefaultText; its second is the length byte.
inline constexpr std::string_view TextTooLong = "the %s's length byte is %s, more than its room of 50";
inline constexpr std::string_view MinimumText = "minimum";
inline constexpr std::string_view MaximumText = "maximum";
inline constexpr std::string_view DefaultText = "default";
inline constexpr std::string_view NameEmpty = "the name is empty";
inline constexpr std::string_view NameNotTrimmed = "the name \"%s\" has blanks at its ends";
inline constexpr std::string_view NameNotLetter = "the name \"%s\" does not start with a letter";
// Takes the quoted name, then the number of the earlier field it matches. For example, "Name" and
// "NAME" clash.
inline constexpr std::string_view NameDuplicate =
    "the name \"%s\" is also the name of field %s, without regard to case";
inline constexpr std::string_view TypeZero = "the type is 0";
inline constexpr std::string_view SizeTooLarge = "the size is %s, more than 250";
// Takes the size first, then the type; ScaleNotZero below takes its values in the same order.
inline constexpr std::string_view SizeNotZero = "the size is %s on type %s, which keeps no size";
inline constexpr std::string_view ScaleNotZero = "the scale is %s on type %s, which has none";
// Takes four values in order: the stored size, the type, the declared size, and what that type and
// size should store.
inline constexpr std::string_view StoredSizeWrong = "the stored size is %s, but type %s of size %s stores %s";
inline constexpr std::string_view StoredScaleWrong = "the stored scale is %s, not the scale %s";
inline constexpr std::string_view OffsetWrong = "the offset is %s, not %s";
// Takes three values: MinimumText, MaximumText or DefaultText, then the text itself, then the
// type.
inline constexpr std::string_view TextInvalid = "the %s \"%s\" is not a valid value of type %s";
// The four bytes 504 through 507 of a descriptor.
inline constexpr std::string_view CompiledNotZero = "the compiled-expression bytes 504 to 507 are not zero";

// Slot area and slots.
inline constexpr std::string_view RecordSizeTooSmall =
    "the record size is %s, less than a record header's 9 bytes: the slots cannot be read";
// For example, 95 bytes of 10-byte slots make 9 whole slots and 5 bytes over.
inline constexpr std::string_view PartialSlot = "%s bytes of slots are not a whole number of %s-byte slots";
// Compares the slots counted from the file's length with the header's next slot number.
inline constexpr std::string_view SlotCountMismatch =
    "the file holds %s slots, but the next slot number is %s";
// Takes the stray byte count, then the header's slot count.
inline constexpr std::string_view BytesBeyondSlots =
    "%s bytes lie beyond the %s slots the header counts: an append cut short, which the next one writes over";
inline constexpr std::string_view BeyondAppendLimit = "%s slots of %s bytes pass the limit of the slot area";
// Any status byte other than 0 or 1, e.g. 2, is named with its value.
inline constexpr std::string_view BadStatus = "the status is %s, neither 0 (active) nor 1 (deleted)";
inline constexpr std::string_view BadRecordId = "the record ID is %s, outside 1 to 2147483647";
// Takes the repeated ID, then the active slot that first held it.
inline constexpr std::string_view DuplicateRecordId = "the record ID %s is also the ID of active slot %s";
inline constexpr std::string_view OwnNumberWrong = "the active slot holds %s where its own number belongs";
inline constexpr std::string_view IdAboveLast = "the record ID %s is above the header's last record ID %s";
// Takes the number of further slots and the slot whose finding they repeat, so that one line
// stands for many.
inline constexpr std::string_view MoreSlotsLikeThis = "%s further slots with the finding of slot %s";

// Free-slot chain.
inline constexpr std::string_view HeadOutOfRange =
    "the head is %s, not 0 and not below the next slot number %s";
inline constexpr std::string_view HeadBeyondSlots = "the head %s lies beyond the last slot %s";
inline constexpr std::string_view LinkOutOfRange = "its free-chain link %s lies beyond the last slot %s";
inline constexpr std::string_view ChainNotDeleted = "the slot is on the free-slot chain but not deleted";
inline constexpr std::string_view ChainLoop = "the slot is on the free-slot chain twice";
inline constexpr std::string_view OffChain = "the deleted slot is not on the free-slot chain";
// Takes the link value of the deleted slot.
inline constexpr std::string_view LinkWithoutPrimary =
    "the deleted slot links to %s, but a table without a primary index keeps no chain";

// Index file.
inline constexpr std::string_view IndexPlace = "index %s";
inline constexpr std::string_view FileMissing = "the file is missing";
// The index file's header takes 4096 bytes, one whole page.
inline constexpr std::string_view ShortIndexHeader =
    "the file has %s bytes, fewer than the 4096 of its header";
// 2000003072 is 488282 times 4096, so ends of file from 1 to 488282 pages of 4096 bytes pass.
inline constexpr std::string_view EndOfFileWrong =
    "the end of file is %s, not a multiple of 4096 from 4096 to 2000003072";
// Takes the file's actual size, then the header's end of file.
inline constexpr std::string_view FileSizeDiffers = "the file has %s bytes, but the end of file is %s";
// Pages and blocks reach the file before the header that counts them: a sound file is never shorter.
inline constexpr std::string_view FileShorterThanEnd =
    "the file has %s bytes, fewer than its end of file %s";
// Its first value is RootText or FreeHeadText, its second the page value found.
inline constexpr std::string_view UndefinedSlotPages = "the slot defines no index, but its %s is %s";
inline constexpr std::string_view TooManySecondaryIndexes = "the secondary index count is %s, more than 30";
// Takes the secondary index count, then the slot's nonzero key length.
inline constexpr std::string_view UnusedSlotDefined =
    "the slot lies beyond the %s secondary indexes but has key length %s";
inline constexpr std::string_view RootText = "root";
inline constexpr std::string_view FreeHeadText = "free-list head";
// Takes RootText or FreeHeadText, the value, and the end of file. For example, a root of 12288
// with an end of file of 8192 is named.
inline constexpr std::string_view PageReferenceWrong =
    "the %s is %s, neither 0 nor a page offset below the end of file %s";
inline constexpr std::string_view KeyFieldCountTooLarge = "the key field count is %s, more than 16";
// Takes the key field's position in the index, the field number it names, and the table's field
// count.
inline constexpr std::string_view KeyFieldOutside =
    "key field %s is field number %s, outside the table's %s fields";
inline constexpr std::string_view KeyFieldLargeObject = "key field %s is field %s, a large object";
inline constexpr std::string_view CompressionTooLarge = "the compression is %s, not 0 to 3";
inline constexpr std::string_view KeyLengthTooLarge = "the key length is %s, more than 1040";
inline constexpr std::string_view KeyLengthMismatch = "the key length is %s, but its fields give %s";
inline constexpr std::string_view IndexNameDuplicate =
    "the name \"%s\" is also the name of index %s, without regard to case";
// This and the three texts after it give the internal index's expected shape: the name "Sys
// Deleted", key length 5, no key fields, and compression 0.
inline constexpr std::string_view SysDeletedName = "the name is \"%s\", not \"Sys Deleted\"";
inline constexpr std::string_view SysDeletedKeyLength = "the key length is %s, not 5";
inline constexpr std::string_view SysDeletedFields = "the internal index has %s key fields, not none";
inline constexpr std::string_view SysDeletedCompression = "the internal index has compression %s, not 0";
inline constexpr std::string_view NoPrimaryFlagWrong =
    "the no-primary-index flag is %s, but index 0 has key length %s";
// Takes the index header's live count, then the active slots the record file check counted.
inline constexpr std::string_view RecordCountWrong =
    "the live record count is %s, but the record file holds %s active slots";
// The range named is inclusive at both ends.
inline constexpr std::string_view UnusedBytes = "bytes %s to %s are not all zero";
// Index trees and free lists.
inline constexpr std::string_view PagesPlace = "pages";
inline constexpr std::string_view TreeOwner = "the tree of index %s";
inline constexpr std::string_view FreeListOwner = "the free list of index %s";
// Takes the page, the entry's position on it, and the link value.
inline constexpr std::string_view ChildLinkWrong =
    "page %s entry %s links to %s, which is no page of the file";
inline constexpr std::string_view FreeLinkWrong =
    "the free list links from %s to %s, which is no page of the file";
// Takes the page, the page that reached it again, and the page that reached it first.
inline constexpr std::string_view PageReachedTwice = "page %s is reached again from %s, after %s";
// Its second value is a reason such as FileEndsInPage.
inline constexpr std::string_view PageUnreadable = "page %s cannot be read: %s";
inline constexpr std::string_view FileEndsInPage = "the file ends inside it";
inline constexpr std::string_view RootTypeWrong = "the root page %s has type %s, not 0 or 3";
inline constexpr std::string_view ChildTypeWrong = "page %s below the root has type %s, not 1 or 2";
// Takes five values: page, LeafText or NodeText, depth, the other page, and LeafText or NodeText
// again.
inline constexpr std::string_view LeavesAtDifferentDepths =
    "page %s is a %s at depth %s, but page %s at the same depth is a %s";
inline constexpr std::string_view LeafText = "leaf";
inline constexpr std::string_view NodeText = "node";
inline constexpr std::string_view TreeTooDeep = "the tree goes deeper than %s levels";
inline constexpr std::string_view PageEmpty = "page %s in the tree has no entries";
inline constexpr std::string_view KeysNotIncreasing = "page %s entry %s is not above the entry before it";
// Compares neighbouring pages at the same level: the first key of the later page against the last
// key of the earlier one.
inline constexpr std::string_view LevelNotIncreasing =
    "the first key of page %s is not above the last key of page %s before it";
inline constexpr std::string_view SeparatorWrong =
    "page %s entry %s does not hold the first key of its child %s";
// Takes five values: the page, the entry, the count stored, the child page, and the keys found
// below the child.
inline constexpr std::string_view SubtreeCountWrong =
    "page %s entry %s counts %s keys, but its child %s holds %s";
inline constexpr std::string_view PriorLinkWrong = "page %s links back to %s, not to %s";
inline constexpr std::string_view NextLinkWrong = "page %s links on to %s, not to %s";
// For an ordinary index, the keys in the tree are set against the header's live record count.
inline constexpr std::string_view TreeTotalWrong =
    "the tree holds %s keys, but the header counts %s live records";
// The internal index's keys are set against the record file's slot count instead.
inline constexpr std::string_view SysDeletedTotalWrong =
    "the tree holds %s keys, but the record file has %s slots";
inline constexpr std::string_view FreePageHasEntries = "free page %s holds %s entries";
// Takes page, entries and capacity. For example, with capacity 40, a page of 19 entries is named
// and one of 20 is not.
inline constexpr std::string_view PageBelowHalf =
    "page %s holds %s entries, fewer than half its capacity of %s";
// Takes the count of stray pages, then the offset of the first.
inline constexpr std::string_view OrphanPages =
    "%s pages are in no tree and on no free list, the first at %s";
inline constexpr std::string_view EntrySlotOutside = "page %s entry %s names slot %s, beyond the %s slots";
inline constexpr std::string_view EntrySlotDeleted = "page %s entry %s names slot %s, which is deleted";
// Takes the page, the entry, and the slot an earlier entry already names.
inline constexpr std::string_view EntrySlotTwice =
    "page %s entry %s names slot %s, which an earlier entry names";
inline constexpr std::string_view SlotWithoutEntry = "slot %s has no entry";
// Filled with the missing file's name by the journal check.
inline constexpr std::string_view JournalFileMissing =
    "the journal holds a change cut short of %s, which does not exist: no program can put it back";
inline constexpr std::string_view SlotInNoIndex =
    "active slot %s is in no index: it is neither found nor reused";
inline constexpr std::string_view EntryKeyWrong = "page %s entry %s does not hold the key of slot %s";
inline constexpr std::string_view KeyNotBuilt = "the key of slot %s cannot be built: %s";
// Stands in for the repeats past those shown of one index, with their count.
inline constexpr std::string_view MoreKeyFindings = "%s further findings about the entries of this index";
// Large-object file.
inline constexpr std::string_view FreeListPlace = "free list";
// Takes the slot first, then the field.
inline constexpr std::string_view ValuePlace = "slot %s field %s";
inline constexpr std::string_view BlocksPlace = "blocks";
inline constexpr std::string_view ValuesPlace = "values";
inline constexpr std::string_view BlobFileMissing =
    "the table has large-object fields, but its large-object file is missing";
// The large-object file's header is 512 bytes.
inline constexpr std::string_view BlobShortHeader = "the file has %s bytes, fewer than the 512 of its header";
// Takes the end of file, then the block size. For example, with 64-byte blocks, 512, 576 and 640
// are on the grid and 600 is not.
inline constexpr std::string_view EndOfFileOffGrid =
    "the end of file %s is not on the grid of %s-byte blocks from 512 to the append limit";
inline constexpr std::string_view SizeNotEndOfFile = "the file has %s bytes, but its end of file is %s";
// The 494 bytes after the header's first 18.
inline constexpr std::string_view BlobUnusedHeaderBytes = "bytes 18 to 511 are not all zero";
inline constexpr std::string_view FreeHeadInvalid = "the head %s names no block";
inline constexpr std::string_view LinkInvalid = "block %s links to %s, which names no block";
inline constexpr std::string_view FreeListCircular = "block %s is on the free list twice";
// Takes the nonzero value the field holds.
inline constexpr std::string_view OpenHandle =
    "the field holds %s, the handle of a value that was open when the record was written";
inline constexpr std::string_view FirstBlockInvalid = "the first block %s names no block";
inline constexpr std::string_view FirstHasPrevious = "the first block %s links back to %s";
inline constexpr std::string_view LengthZero = "the first block %s records a length of 0";
inline constexpr std::string_view BlockOwner = "block %s belongs to slot %s";
inline constexpr std::string_view PreviousWrong = "block %s links back to %s, not to %s";
inline constexpr std::string_view TotalNotFirst =
    "block %s records a length of %s, which only the first block may";
// Takes the block, the bytes it claims, and its payload size.
inline constexpr std::string_view UsedTooLarge = "block %s claims %s bytes used, more than its payload of %s";
inline constexpr std::string_view BlockNotFull =
    "block %s holds %s bytes, not a full %s, though the chain goes on";
// Takes four values: the block, the bytes it holds, the value's length, and the bytes the length
// leaves for the last block.
inline constexpr std::string_view LastBlockUsed =
    "the last block %s holds %s bytes, but the length %s leaves %s";
// Takes the blocks found, the length, and the blocks the length needs.
inline constexpr std::string_view ChainShort = "the chain ends after %s blocks, but the length %s takes %s";
inline constexpr std::string_view ChainLong = "the chain goes on past the %s blocks that the length %s takes";
inline constexpr std::string_view BlockOnFreeList = "block %s is also on the free list";
inline constexpr std::string_view BlockTwiceInChain = "the chain reaches block %s twice";
// Takes the block, then the slot and field of the other chain.
inline constexpr std::string_view BlockInTwoChains = "block %s is also in the chain of slot %s field %s";
inline constexpr std::string_view OrphanBlocks =
    "%s blocks are in no chain and not on the free list, the first at %s";
// Stands in for further value findings, with their count.
inline constexpr std::string_view MoreValueFindings = "%s further findings about values";

}  // namespace tarnischeck::texts
