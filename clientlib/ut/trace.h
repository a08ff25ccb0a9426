#ifndef KORVANE_CLIENTLIB_UT_TRACE_H
#define KORVANE_CLIENTLIB_UT_TRACE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The storage-client library's own trace: a table of named trace classes
// (one switch byte each, tested by the library's trace points), aggregates
// that switch groups of classes, and one output (a file, standard output,
// standard error or a console handler) that receives prefixed lines, with an
// optional size limit that wraps the file and splits it into segments.
//
// Threading: set-up, opening and stopping are serialised by the state lock;
// writes to a size-limited file and its segment changes by the file lock
// (taken inside the state lock where both are held). Lines to standard
// output, standard error and plain files take no lock. Trace points read the
// switch bytes without a lock. Every writer keeps the caller's errno.

// Trace classes, in the order of the class table.
enum trClassId : int32_t {
    TR_ERROR = 0,
    TR_ACTIVEDIR = 1,
    TR_ADMIN = 2,
    TR_CLIENTTYPE = 3,
    TR_COMM = 4,
    TR_COMMDETAIL = 5,
    TR_COMMFULL = 6,
    TR_CONFIG = 7,
    TR_CSV = 8,
    TR_DEBUG = 9,
    TR_DIROPS = 10,
    TR_FDB = 11,
    TR_EXCLUDECACHE = 12,
    TR_FILEOPS = 13,
    TR_GENERAL = 14,
    TR_FILELINK = 15,
    TR_INCR = 16,
    TR_MEMORY = 17,
    TR_PROXY = 18,
    TR_PROXY_DETAIL = 19,
    TR_SESSION = 20,
    TR_TXN = 21,
    TR_NLS = 22,
    TR_COMPRESS = 23,
    TR_COMPRESS_DETAIL = 24,
    TR_FS = 25,
    TR_ENTER = 26,
    TR_MESSAGES = 27,
    TR_TRUSTED = 28,
    TR_MEMDETAIL = 29,
    TR_AUDIT = 30,
    TR_AUDIT_LIST = 31,
    TR_SMSDEBUG = 32,
    TR_SMS_DETAIL = 33,
    TR_POLICY = 34,
    TR_API = 35,
    TR_VERBADMIN = 36,
    TR_VERBINFO = 37,
    TR_TIMESTAMP = 38,
    TR_PREFIX = 39,
    TR_SESSVERB = 40,
    TR_FIOATTRIBS = 41,
    TR_EXIT = 42,
    TR_SM = 43,
    TR_SMVERBOSE = 44,
    TR_NTREGISTRY = 45,
    TR_DIRDETAIL = 46,
    TR_PID = 47,
    TR_FSPS = 48,
    TR_TEST = 49,
    TR_STATS = 50,
    TR_CONFIRM = 51,
    TR_EVENT = 52,
    TR_SMLOG = 53,
    TR_DMI = 54,
    TR_DOMAIN = 55,
    TR_THREAD = 56,
    TR_THREAD_DETAIL = 57,
    TR_THREAD_STATUS = 58,
    TR_MUTEXLOCK = 59,
    TR_EVENTLOG = 60,
    TR_TID = 61,
    TR_DFS = 62,
    TR_API_DETAIL = 63,
    TR_WIN2K = 64,
    TR_VSS = 65,
    TR_VSS_DETAIL = 66,
    TR_VSS_HYPERV = 67,
    TR_VSS_HYPERV_CALLBACK = 68,
    TR_VSS_ASR = 69,
    TR_OBJENUM = 70,
    TR_OFSFILENAME = 71,
    TR_LOGREPLACEONREBOOT = 72,
    TR_IMAGE = 73,
    TR_APPL = 74,
    TR_PVR = 75,
    TR_PVRBUF = 76,
    TR_PVRDEV = 77,
    TR_QUERY = 78,
    TR_PERFMON = 79,
    TR_PERFMON_DETAIL = 80,
    TR_PFM = 81,
    TR_PFM_DETAIL = 82,
    TR_DELTA = 83,
    TR_DELTASTAT = 84,
    TR_ENCRYPT = 85,
    TR_ENCRYPTDETAIL = 86,
    TR_ACL = 87,
    TR_PSTAPE = 88,
    TR_RECOV = 89,
    TR_IC49009 = 90,
    TR_IMAGE_DETAIL = 91,
    TR_IMAGETHREAD = 92,
    TR_SDB = 93,
    TR_VERBDETAIL = 94,
    TR_UNICODE = 95,
    TR_CADSCHED = 96,
    TR_RESTORE = 97,
    TR_PASSWORD = 98,
    TR_SYSTEMOBJECT = 99,
    TR_JBBSERVICE = 100,
    TR_JBBDAEMON = 101,
    TR_JBBCOMM = 102,
    TR_JBBFIFO = 103,
    TR_JBBFILEMON = 104,
    TR_JBBFILEMONCSV = 105,
    TR_JBBFSNOTIFY = 106,
    TR_JBBDBACCESS = 107,
    TR_JBBDBINSERTS = 108,
    TR_JBBDBDELETES = 109,
    TR_JBBQUERY = 110,
    TR_JBBNPCOMM = 111,
    TR_JBBVERBINFO = 112,
    TR_JBBDBINFO = 113,
    TR_JOURNAL = 114,
    TR_JSON = 115,
    TR_KEY = 116,
    TR_KEY_DETAIL = 117,
    TR_NAS = 118,
    TR_NAS_DETAIL = 119,
    TR_MAC_DETAIL = 120,
    TR_DISKMAP = 121,
    TR_DISKMAP_DETAIL = 122,
    TR_INCLEXCL = 123,
    TR_INCLEXCL_DETAIL = 124,
    TR_INSTRUMENT = 125,
    TR_INSTRUMENT_CLIENT_DETAIL = 126,
    TR_IOMON = 127,
    TR_IOMON_DETAIL = 128,
    TR_EXTRC = 129,
    TR_EXTRC_DETAIL = 130,
    TR_COMGUI = 131,
    TR_SNAPSHOT = 132,
    TR_SNAPSHOT_DETAIL = 133,
    TR_SNAPSHOT_DRIVER = 134,
    TR_SNAPSHOT_DRIVER_DETAIL = 135,
    TR_SNAPSHOT_INFO = 136,
    TR_MEMLEAK = 137,
    TR_GROUPS = 138,
    TR_SCHED = 139,
    TR_CLUSTER = 140,
    TR_NODEACCESS = 141,
    TR_NAMEDPIPES = 142,
    TR_FIFO = 143,
    TR_DOM = 144,
    TR_DOM_DETAIL = 145,
    TR_ORDEX = 146,
    TR_ORDEX_DETAIL = 147,
    TR_ORDEX_LOG = 148,
    TR_HCI = 149,
    TR_HCI_DETAIL = 150,
    TR_HDW = 151,
    TR_HDW_DETAIL = 152,
    TR_HWVM = 153,
    TR_UTIL = 154,
    TR_C2C = 155,
    TR_SBRM = 156,
    TR_LSM = 157,
    TR_XATTR = 158,
    TR_XATTR_DETAIL = 159,
    TR_RESTFILECOPY = 160,
    TR_STATUSLOG = 161,
    TR_CACHEDB = 162,
    TR_BACACHE = 163,
    TR_BACACHEMIGR = 164,
    TR_DBPERF = 165,
    TR_DBSTATS = 166,
    TR_BTREEDB = 167,
    TR_SMWIN = 168,
    TR_EDITOR = 169,
    TR_SMSCOUT = 170,
    TR_SMSCOUTDETAIL = 171,
    TR_SMSCOUTSEARCH = 172,
    TR_SMSCOUTSEARCHDETAIL = 173,
    TR_SMSCOUTSCAN = 174,
    TR_SMSCOUTSCANDETAIL = 175,
    TR_SMSCOUTQUERY = 176,
    TR_SMSCOUTQUERYDETAIL = 177,
    TR_SMSCOUTCOMM = 178,
    TR_SMSCOUTCOMMDISPATCHER = 179,
    TR_SMSCOUTCOMMCALLER = 180,
    TR_SMSCOUTCOMMSOAP = 181,
    TR_SMSCOUTHASHTABLE = 182,
    TR_SMSCOUTHASHTABLEDETAIL = 183,
    TR_SMSESS = 184,
    TR_SMSIGNALHANDLER = 185,
    TR_SMSYNCFILEDELETION = 186,
    TR_SMRECALL = 187,
    TR_SMRECALLDETAIL = 188,
    TR_SMRECONCILE = 189,
    TR_SMRECONCILEDETAIL = 190,
    TR_SMMULTISERVER = 191,
    TR_SMEXTHSM = 192,
    TR_SMEXCEPTION = 193,
    TR_SMAUTOMIG = 194,
    TR_SMAUTOMIGDETAIL = 195,
    TR_SMXBRV = 196,
    TR_SMXBRVDETAIL = 197,
    TR_QUERYSTATS = 198,
    TR_SMFSTABLE = 199,
    TR_SMFSTABLEDETAIL = 200,
    TR_SMFIO = 201,
    TR_SMFIOFCNTL = 202,
    TR_LPM = 203,
    TR_SNAPDIFFDB = 204,
    TR_SNAPDIFFDUMPNAME = 205,
    TR_FMDBNPDB = 206,
    TR_FMDBFSDB = 207,
    TR_FMDBOBJDB = 208,
    TR_DEDUP = 209,
    TR_DEDUPENTER = 210,
    TR_DEDUPDB = 211,
    TR_DEDUPDETAIL = 212,
    TR_DIGEST = 213,
    TR_FP = 214,
    TR_FPDETAIL1 = 215,
    TR_FPDETAIL2 = 216,
    TR_FMDB = 217,
    TR_VMBACK = 218,
    TR_VMDATA = 219,
    TR_VMDEV = 220,
    TR_VMEXTENT = 221,
    TR_VMGEN = 222,
    TR_VMGRP = 223,
    TR_VMGRM = 224,
    TR_VMOVF = 225,
    TR_VMREST = 226,
    TR_VMRESTFILE = 227,
    TR_VMRESTINST = 228,
    TR_VMSCAN = 229,
    TR_VMUTILITYTHRD = 230,
    TR_VMVCB = 231,
    TR_VMVDDK = 232,
    TR_VMZARNVSS = 233,
    TR_VCLOUD = 234,
    TR_VMVI = 235,
    TR_VM_DETAIL = 236,
    TR_HYPERV_GEN = 237,
    TR_WMI = 238,
    TR_SNAPDIFF_INFO = 239,
    TR_SNAPDIFF_SESSINFO = 240,
    TR_ONTAPAPI = 241,
    TR_BUFFERMGR = 242,
    TR_APISESSPOOL = 243,
    TR_MINITHREADMGR = 244,
    TR_MINITHREADMGRDETAIL = 245,
    TR_SIGNATURE = 246,
    TR_CLASS_COUNT = 247,
};

// One switch byte per class; non-zero means on.
extern uint8_t trSwitch[TR_CLASS_COUNT];
inline bool trIsOn(int32_t classId)
{
    return classId >= 0 && classId < TR_CLASS_COUNT && trSwitch[classId] != 0;
}

// Class and aggregate tables.
struct trClassRow {
    const char* name;
    uint8_t* pSwitch;
    int32_t special;  // 1 for the classes that make trAnySpecial true
};
struct trAggregateRow {
    const char* name;
    const char* members;  // blank-separated; "-" in front switches off
};
const trClassRow* trClassTable();            // TR_CLASS_COUNT rows, then {nullptr}
const trAggregateRow* trAggregateTable();    // ended by {nullptr}
int32_t trFindClass(const char* upperName);  // -1 when no class has that name

// Console handler: operation 0 asks whether it takes the trace (answer 0 for
// yes), 1 passes one line (answer: characters written), 2 ends the trace.
using trConsoleHandler = int32_t (*)(int32_t operation, const char* text, void* argument);
enum {
    TR_HANDLER_QUERY = 0,
    TR_HANDLER_LINE = 1,
    TR_HANDLER_END = 2,
};

// Produces the thread banner (empty when the thread did not change) and the
// thread tag of a line; the default is trThreadBanner.
using trThreadTagFunction = void (*)(char* banner, size_t bannerSize, char* tag, size_t tagSize);
void trThreadBanner(char* banner, size_t bannerSize, char* tag, size_t tagSize);

// ---- Set-up and control ----------------------------------------------------
int32_t trInit(int32_t clientType, int32_t threadNumber, trThreadTagFunction threadTag);
void trTerm();
int32_t trSetFlags(const char* list, int32_t quiet);
int32_t trSetMax(uint32_t megabytes);
int32_t trSetSegmentSize(uint32_t megabytes);
int32_t trSetFileName(const char* name);
int32_t trSetFileNameOnly(const char* name);
int32_t trOpenFile(const char* name, int32_t announce);
int32_t trClose(int32_t stopClasses);
int32_t trStop(int32_t close);
// Opens a status log; *pNameOut receives a new copy of the trace file's name
// (the caller frees it with free). 0, 109 or 102.
int32_t trStartStatusLog(const char* directory, const char* name, char** pNameOut);
void trSetConsoleHandler(trConsoleHandler handler, void* argument);
void trSetEchoFile(std::FILE* file);
void trSetIdent(const char* text);
const char* trGetIdent();
void trDisableConsoleOutput();
void trActivateIfNamed();
void trDeactivate();

int32_t trIsActive();
const char* trGetFileName();
int32_t trIsActiveFlag();
int32_t trIsOpened();
int32_t trAnySpecial();

// ---- Writing -----------------------------------------------------------------
int32_t trFlagPrintf(int32_t classId, const char* source, int32_t line, const char* format, ...);
int32_t trVPrintf(const char* source, int32_t line, const char* format, va_list arguments);
int32_t trVPrintfW(const char* source, int32_t line, const char16_t* format, va_list arguments);
int32_t trPrintf(const char* source, int32_t line, const char* format, ...);
int32_t trPrintfW(const char* source, int32_t line, const char16_t* format, ...);
int32_t trRawPrintf(const char* format, ...);
int32_t trRawPrintfW(const char16_t* format, ...);
int32_t trWriteLine(const char* text);
int32_t trWriteRaw(const char* text);
int32_t trErr(const char* source, int32_t line, int32_t flags, const char* format, ...);
int32_t trErrW(const char* source, int32_t line, int32_t flags, const char16_t* format, ...);
int32_t trMsg(const char* source, int32_t line, int32_t flags, int32_t msgNum, ...);
int32_t trMsgToTrace(const char* source, int32_t line, int32_t msgNum, ...);

// Scope marks of a traced function.
struct trFuncRecord {
    const char* functionName;
    const char* source;
    int32_t line;
    const int32_t* pResult;  // may be null
};
void trFuncEnter(trFuncRecord* pRecord, const char* source, int32_t line, const char* functionName,
                 const int32_t* pResult);
void trFuncExit(trFuncRecord* pRecord);

// ---- Used by the status reports and dumps ---------------------------------
// Runs fn while holding the file lock of a size-limited trace, after a
// segment check for byteCount bytes; false when no such trace is open.
bool trWithFileLock(size_t byteCount, void (*fn)(void* context), void* context);
// The raw output file, or null (for dumps written byte by byte).
std::FILE* trOutputFile();
int32_t trHandlerMode();
int32_t trWrapMode();
uint32_t trMaxMB();
uint32_t trSegmentSizeMB();
uint32_t trSegmentCount();
uint32_t trLastSegmentMB();
uint32_t trCurrentSegment();
const char* trRequestedName();

#endif
