/*
 * Ties a named database to a session: each TTARNISDatabase registers with the session it finds,
 * and checks its name there against the other databases so that names stay unique. Open finds the
 * session by name and activates it, then either borrows a shared handle or takes handle 1 and
 * announces dbOpen. Close announces dbClose and then disconnects every dataset listed through
 * AddDataSet. Free notification clears session_ when the session goes, so later Close and removal
 * calls skip it. While the database is loading, name and connection are only stored, and Loaded
 * opens it afterwards.
 */
#include "components/TARNISDatabase.h"

#include <algorithm>
#include <string>

#include "components/SessionRuntime.h"
#include "components/TARNISDBDataSet.h"
#include "db/DatabaseError.h"
#include "engine/base/FlagScope.h"
#include "rtl/ExceptionHook.h"
#include "rtl/Exceptions.h"

namespace components {

// An empty name also counts, so "" and "C:\data" are paths and "Sales" is not.
bool IsDirectory(std::string_view name) {
    // Paths take "/" as well as "\" on this system.
    return name.empty() || name.find_first_of(":\\/") != std::string_view::npos;
}

TTARNISDatabase::TTARNISDatabase(rtl::TComponent* owner) : rtl::TComponent(owner) {
    // The owner's auto session comes first, then the owner itself if it is a session, and the
    // default session last.
    TTARNISSession* session = TTARNISSession::AutoSessionOf(owner);
    if (session == nullptr) session = dynamic_cast<TTARNISSession*>(owner);
    if (session == nullptr) session = &components::Session();
    session_ = session;
    FreeNotification(session_);
    SetSessionName(session->SessionName());
    session_->AddDatabase(this);
}

// Errors here are handed to the exception hook, so destruction always reaches its end.
TTARNISDatabase::~TTARNISDatabase() {
    Destroying();
    try {
        Close();
    } catch (...) {
        rtl::HandleCurrentException();
    }
    if (session_ != nullptr) {
        try {
            session_->RemoveDatabase(this);
        } catch (...) {
            rtl::HandleCurrentException();
        }
    }
}

void TTARNISDatabase::SetConnected(bool value) {
    // A streamed value waits for Loaded, since the session and name may not be set yet.
    if (IsLoading()) {
        streamedConnected_ = value;
        return;
    }
    if (value) {
        Open();
    } else {
        Close();
    }
}

void TTARNISDatabase::SetDatabaseName(std::string_view value) {
    if (IsLoading()) {
        databaseName_ = std::string(value);
        return;
    }
    if (value == databaseName_) return;
    CheckInactive();
    // A path is only accepted as the name of a temporary database, and Directory then returns it.
    if (!value.empty() && !temporary_ && IsDirectory(value))
        db::DatabaseErrorFmt(kInvalidDatabaseName, {value});
    ValidateName(value);
    databaseName_ = std::string(value);
}

std::string TTARNISDatabase::Directory() const {
    if (temporary_ && IsDirectory(databaseName_)) return databaseName_;
    return directory_;
}

void TTARNISDatabase::SetDirectory(std::string_view value) {
    CheckInactive();
    directory_ = std::string(value);
}

void TTARNISDatabase::SetKeepConnection(bool value) {
    if (value == keepConnection_) return;
    keepConnection_ = value;
    // With no users left, dropping the kept connection closes at once.
    if (!value && refCount_ == 0) Close();
}

void TTARNISDatabase::SetSessionName(std::string_view value) {
    // This comes before the equality test, so a connected database rejects even its current name.
    CheckInactive();
    if (value == sessionName_) return;
    sessionName_ = std::string(value);
    CheckSessionName(false);
}

TTARNISDBDataSet* TTARNISDatabase::DataSets(int index) const {
    if (index < 0 || index >= DataSetCount())
        throw rtl::EListError("Dataset index " + std::to_string(index) + " out of bounds");
    return dataSets_[static_cast<std::size_t>(index)];
}

void TTARNISDatabase::Open() {
    if (Connected()) return;
    if (BeforeConnect) BeforeConnect(*this);
    CheckDatabaseName();
    CheckSessionName(true);
    // A shared handle found under this name is borrowed without any dbOpen notice.
    if (handleShared_) {
        handle_ = session_->FindDatabaseHandle(databaseName_);
        if (handle_ != 0) return;
    }
    // The notice goes out while the session is locked.
    SessionLockGuard lock(*session_);
    handle_ = 1;
    session_->DBNotification(dbOpen, *this);
}

void TTARNISDatabase::Close() {
    if (!Connected()) return;
    // The closing mark goes however Close ends.
    const engine::TFlagScope closing(closing_, true);
    // The session hears of the close before the datasets disconnect.
    if (session_ != nullptr) session_->DBNotification(dbClose, *this);
    CloseDataSets();
    handle_ = 0;
    refCount_ = 0;
}

void TTARNISDatabase::CloseDataSets() {
    // A dataset's Disconnect may remove it from the list through RemoveDataSet, so the loop reads
    // the back again each time.
    while (!dataSets_.empty()) {
        TTARNISDBDataSet* dataSet = dataSets_.back();
        dataSet->Disconnect();
        // A dataset that still holds the database for another reason (its field or index list) stays
        // listed after its close; it must not keep this loop going.
        if (!dataSets_.empty() && dataSets_.back() == dataSet) dataSets_.pop_back();
    }
}

void TTARNISDatabase::CheckInactive() const {
    if (Connected()) db::DatabaseError(kDatabaseOpen);
}

void TTARNISDatabase::CheckDatabaseName() const {
    if (databaseName_.empty() && !temporary_) db::DatabaseError(kDatabaseNameMissing);
}

void TTARNISDatabase::CheckSessionName(bool required) {
    TTARNISSessionList& sessions = Sessions();
    TTARNISSession* session =
        required ? &sessions.GetSession(sessionName_) : sessions.FindSession(sessionName_);
    // Moving to another session checks the name there again; on a clash the name is cleared so
    // that it cannot clash again.
    if (session != nullptr && session != session_) {
        BindSession(session);
        try {
            ValidateName(databaseName_);
        } catch (...) {
            databaseName_.clear();
            throw;
        }
    }
    if (required && session != nullptr) session->SetActive(true);
}

void TTARNISDatabase::ValidateName(std::string_view name) {
    if (name.empty() || session_ == nullptr) return;
    TTARNISDatabase* other = session_->FindDatabase(name);
    if (other == nullptr || other == this) return;
    // Two databases that both share handles may carry the same name.
    if (other->handleShared_ && handleShared_) return;
    if (!other->temporary_ || other->refCount_ != 0) db::DatabaseErrorFmt(kDuplicateDatabaseName, {name});
    // A temporary database nobody uses gives its name up to this one.
    delete other;
}

void TTARNISDatabase::Loaded() {
    rtl::TComponent::Loaded();
    // No design time to report to: a failure passes on to whoever loaded the database.
    if (streamedConnected_) {
        // Open reports a missing name or session to the caller of Loaded.
        Open();
    } else {
        CheckSessionName(false);
    }
}

void TTARNISDatabase::Notification(rtl::TComponent* component, rtl::TOperation operation) {
    rtl::TComponent::Notification(component, operation);
    // Without this, the destructor would call a session that no longer exists.
    if (operation == rtl::opRemove && component == session_) session_ = nullptr;
}

void TTARNISDatabase::BindSession(TTARNISSession* session) {
    if (session == session_) return;
    // The old session stops listing and watching this database before the new one takes it.
    if (session_ != nullptr) {
        RemoveFreeNotification(session_);
        session_->RemoveDatabase(this);
    }
    session_ = session;
    FreeNotification(session_);
    session_->AddDatabase(this);
}

void TTARNISDatabase::AddDataSet(TTARNISDBDataSet* dataSet) {
    // A dataset is listed once however often it is added.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void TTARNISDatabase::RemoveDataSet(TTARNISDBDataSet* dataSet) noexcept {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

}  // namespace components
