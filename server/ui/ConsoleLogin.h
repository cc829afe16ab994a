#pragma once
// The server console's check of a typed login against the users table: the
// name goes to the query as a parameter, the password is tested against the
// stored hash. Used by the login and exit dialogs.

#include "common/RemoteProtocol.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"

#include <optional>
#include <string>

namespace server {

// The first USER_Infor row (in ID order) of that exact name whose stored
// password the typed one is; nullopt when there is none.
std::optional<common::UserRow> FindConsoleUser(CAdoConnection& db, const CDataManager& store,
                                               const std::string& user, const std::string& password);

}  // namespace server
