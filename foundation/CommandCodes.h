#pragma once

#include <cstdint>

namespace quendix {

// The request codes of the protocol.
enum CommandCode : uint16_t {
    CMD_GET_TABLENAMES = 4,
    CMD_EXECSQL = 6,
    CMD_GET_SQLFIELD = 7,
    CMD_GETVALUE = 8,
    CMD_GETVALUE_IS = 9,
    CMD_GET_DATABASES = 10,
    CMD_START_TRANSACTION = 11,
    CMD_COMMIT = 12,
    CMD_ROLLBACK = 13,
    CMD_WRITEVALUE = 14,
    CMD_GETVALUE_LIST = 15,
    CMD_DELETEVALUE = 16,
    CMD_OPEN_DATASET = 17,
    CMD_FILE_EXISTS = 19,
    CMD_GET_KEYFIELDS = 20,
    CMD_APPLY_UPDATES = 21,
    CMD_LOGIN = 82,
    CMD_START_SERVER = 104,
    CMD_STOP_SERVER = 105,
    CMD_GET_UPTIME = 106,
    CMD_GET_MEMORY = 107,
    CMD_GET_SESSION_COUNT = 109,
    CMD_PUB_DATE = 117,
    CMD_GET_UTC_TIME = 118,
    CMD_DOWNLOAD_FILE = 124,
    CMD_LIST_FILES = 125,
    CMD_UPLOAD_FILE = 126,
    CMD_GET_DJBH = 128,
    CMD_DELETE_FOLDER = 134,
    CMD_CREATE_TEMP_FOLDER = 135,
    CMD_BACKUP_DATABASE = 136,
    CMD_RESTORE_DATABASE = 137,
    CMD_SET_CLIENT_STATUS = 138,
    CMD_RENAME_FILE = 139,
    CMD_DELETE_FILE = 140,
    CMD_SYNC_DATABASE = 141,
    CMD_GET_DATABASE_SIZE = 143,
    CMD_SHRINK_LOG = 144,
    CMD_READ_BLOB = 154,
    CMD_WRITE_BLOB = 155,
    CMD_DJEXEC = 156,
    CMD_CHECK_SCRAMBLED = 158,
    CMD_OPEN_ROWS = 159,
    CMD_EXEC_BATCH = 160,
    // Passwords are checked and changed by the server alone.
    CMD_CHANGE_PASSWORD = 161,
    // Checks another user's password for one authorised operation (the
    // session stays logged on as before); the reply tells whether he has left.
    CMD_CHECK_PASSWORD = 162,
    // Empties the business tables in one transaction, only from the server computer.
    CMD_CLEAR_DATA = 171,
    // OPEN_DATASET inside a read-only transaction of its own: a stored
    // query's text may read but never write.
    CMD_OPEN_READONLY = 180,
    // The table designer's change logs of the catalogue's description of the
    // user database, with their consequences (the rows of a deleted or
    // renamed table or index, the routines of routine rows), in one
    // transaction; for user 1 only.
    CMD_APPLY_CATALOGUE = 186,
    // APPLY_UPDATES, then the DJEXEC of the document saved, in one request
    // (the till's sale). A refused save is the reply's error and nothing is
    // posted; the posting's outcome is the reply: 1, or 0 with the status and
    // message DJEXEC would have answered, the save standing.
    CMD_APPLY_UPDATES_DJEXEC = 187,
};

} // namespace quendix
