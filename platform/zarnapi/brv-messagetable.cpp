/*
 * Keeps message texts by return code in one map that starts as a copy of the built-in table and
 * can be overlaid from a file. load() resets the map each time, so texts from an earlier directory
 * do not linger, then replaces or adds an entry for each line it can parse. Nothing here locks, so
 * the owner must keep load() from overlapping text().
 */
#include "platform/zarnapi/brv-messagetable.h"

#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brv-optionfile.h"
#include "platform/zarnapi/brvapi.h"

const std::map<int16_t, std::string>& BRV_MessageTable::builtIn()
{
    // Built at the first call and shared from then on; tables work on their own copy, so load()
    // never alters it.
    static const std::map<int16_t, std::string> texts = {
        {BRV_RC_OK, "BRV0000I The operation completed successfully."},
        {BRV_RC_NO_MATCH, "BRV0002W No object matched the query."},
        {BRV_RC_PASSWD_EXPIRED, "BRV0052E The password of the node has expired; the session must be terminated."},
        {BRV_RC_FINISHED, "BRV0121I No more data: the query or the object has ended."},
        {BRV_RC_LOGON_REFUSED, "BRV0137E Logon refused: the node is unknown or the password is wrong."},
        {BRV_RC_CAPACITY_EXHAUSTED, "BRV0157E The server's storage capacity is exhausted."},
        {BRV_RC_SERVER_NOT_FOUND, "BRV0409E The server was not found in the option file."},
        {BRV_RC_NLS_CANT_OPEN_TXT, "BRV0610E The message repository cannot be opened."},
        {BRV_RC_NULL_MSG_BUFFER, "BRV2002E The message buffer argument is null."},
        {BRV_RC_INVALID_HANDLE, "BRV2014E The session handle is not valid."},
        {BRV_RC_INVALID_RC, "BRV2021E The return code argument is not valid."},
        {BRV_RC_WRONG_STATE, "BRV2041E The call is not allowed in the session's current state."},
        {BRV_RC_FS_ALREADY_REGED, "BRV2062W The file space is already registered."},
        {BRV_RC_TXN_OBJ_LIMIT, "BRV2070E The transaction's object limit is reached; restart the transaction."},
        {BRV_RC_MORE_DATA, "BRV2200I More data is available."},
        {BRV_RC_CHECK_REASON_CODE, "BRV2302E The transaction was rolled back; see the reason code."},
        {BRV_RC_BAD_RECORD, "BRV3001E A record has a wrong structure version, size or content."},
        {BRV_RC_TEXT_TOO_LONG, "BRV3003E A text is longer than its field allows."},
        {BRV_RC_NOT_SET_UP, "BRV3004E The library is not set up, or the set-up record is null."},
        {BRV_RC_OPTFILE_NOT_FOUND, "BRV3005E The option file cannot be found or read."},
        {BRV_RC_FS_NOT_REGISTERED, "BRV3007E The file space is not registered."},
        {BRV_RC_CLASS_UNKNOWN, "BRV3008E The management class is unknown or has no archive copy group."},
        {BRV_RC_OBJ_UNKNOWN, "BRV3009E The object id is unknown or does not belong to the node."},
        {BRV_RC_NAME_NOT_BOUND, "BRV3010E The object name was not bound to a management class."},
        {BRV_RC_NOT_ALLOWED, "BRV3011E The node is not allowed to do this."},
        {BRV_RC_NO_BUFFER, "BRV3012E No API buffer is available to this session."},
        {BRV_RC_BAD_BUFFER, "BRV3013E The buffer handle or the data range is not valid."},
        {BRV_RC_IO_ERROR, "BRV3014E An input or output error occurred in the store."},
        {BRV_RC_TOO_MANY_SESSIONS, "BRV3015E Too many sessions are open."},
        {BRV_RC_UNSUPPORTED_TYPE, "BRV3016E The query, send, get or delete type is not supported."},
    };
    return texts;
}

BRV_MessageTable::BRV_MessageTable() : mTexts(builtIn()) {}

bool BRV_MessageTable::load(const std::string& dir)
{
    mTexts = builtIn();
    mUsable = true;
    if (dir.empty())
        return true;
    std::string content;
    if (!BRV_File::readWhole(BRV_File::join(dir, "brvmsg.txt"), content)) {
        // Only the flag records the failure: mTexts holds the built-in texts again and text() does
        // not look at the flag, so a caller has to ask usable() first.
        mUsable = false;
        return false;
    }
    std::string::size_type pos = 0;
    while (pos < content.size()) {
        std::string::size_type nl = content.find('\n', pos);
        std::string line = content.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // A last line without a newline is still read; pos then equals the size and ends the loop.
        pos = nl == std::string::npos ? content.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first space splits the line: "2041 Wrong state" gives code 2041 and text "Wrong
        // state". A line without a space, or beginning with one, is skipped.
        std::string::size_type sp = line.find(' ');
        uint64_t rc = 0;
        // 32767 is the largest int16_t, so the cast below cannot change the code; a negative code
        // fails on its minus sign.
        if (sp == std::string::npos || !BRV_OptionFile::parseUnsigned(line.substr(0, sp), 32767, rc))
            continue;
        std::string text = line.substr(sp + 1);
        if (text.size() > BRV_MSG_MAX)
            text.resize(BRV_MSG_MAX);
        // When a code appears twice in the file, the later line wins.
        mTexts[static_cast<int16_t>(rc)] = text;
    }
    return true;
}

bool BRV_MessageTable::text(int16_t rc, std::string& out) const
{
    // A code without text leaves out as it was.
    auto it = mTexts.find(rc);
    if (it == mTexts.end())
        return false;
    out = it->second;
    return true;
}
