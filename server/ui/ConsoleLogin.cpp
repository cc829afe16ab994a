/*
 * Finds the user row behind a typed login by walking the rows of that name until one accepts the
 * password; a failed query and a wrong password both give nullopt, so callers cannot tell them
 * apart.
 */
#include "server/ui/ConsoleLogin.h"

#include "server/AdoRecordset.h"

namespace server {

std::optional<common::UserRow> FindConsoleUser(CAdoConnection& db, const CDataManager& store,
                                               const std::string& user, const std::string& password) {
    CAdoRecordset rs(db);
    if (!rs.Open("SELECT ID, USER_Group, USER_UserName, USER_PassWord FROM USER_Infor WHERE USER_UserName = ? "
                 "ORDER BY ID",
                 {user})) {
        return std::nullopt;
    }
    // A name can occur in several rows, so a mismatch moves on.
    for (; !rs.IsEOF(); rs.MoveNext()) {
        common::UserRow row;
        rs.GetFieldLong("ID", row.ID);
        rs.GetFieldLong("USER_Group", row.USER_Group);
        rs.GetFieldString("USER_UserName", row.USER_UserName);
        rs.GetFieldString("USER_PassWord", row.USER_PassWord);
        if (store.VerifyUserPassword(row, password)) return row;
    }
    return std::nullopt;
}

}  // namespace server
