/* Client interface of the storage-manager library: the only definition of its
 * records, return codes and functions.
 *
 * Every record is a little-endian byte layout with 8-byte pointers. The caller
 * clears a record before filling it and sets the 16-bit structure version at
 * offset 0; the library refuses any other version with BRV_RC_BAD_RECORD. The
 * records without a version field are the object name, the log-event record,
 * the 64-bit pair and the date (they are parts of other records or plain
 * values), and the output record of brvInitEx, which callers clear but never
 * stamp.
 *
 * The BRV_OFF_* and BRV_SIZE_* constants are the byte positions peers rely on;
 * the static_asserts at the end tie the structures to them.
 *
 * All functions are thread-safe. Calls on different session handles run in
 * parallel; calls on one handle are serialised inside the library. */
#ifndef BRVAPI_H
#define BRVAPI_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
/* Keeps the functions below visible to callers when the library itself is compiled with hidden
   symbols by default. */
#define BRV_EXPORT __attribute__((visibility("default")))
#else
#define BRV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- codes -- */

#define BRV_RC_OK 0
/* Functions return these codes as int16_t, so a new one must not exceed 32767; the highest in use
   is 3016. */
#define BRV_RC_NO_MATCH 2             /* query matched nothing */
/* The logon still yields a handle. On an expired session brvQuerySessInfo answers and brvTerminate
   reaches the library, while the other calls that run under the session lock get
   BRV_RC_WRONG_STATE. */
#define BRV_RC_PASSWD_EXPIRED 52      /* logon done, handle must be terminated */
#define BRV_RC_FINISHED 121           /* no more responses / object ended */
#define BRV_RC_LOGON_REFUSED 137      /* unknown node or wrong password */
#define BRV_RC_CAPACITY_EXHAUSTED 157 /* server storage full */
/* Also the answer when a server root lacks server.conf, catalog.db or its data directory. */
#define BRV_RC_SERVER_NOT_FOUND 409   /* server not found in the option file */
#define BRV_RC_NLS_CANT_OPEN_TXT 610  /* message repository unreadable */
#define BRV_RC_NULL_MSG_BUFFER 2002   /* brvRCMsg buffer null */
/* Also returned when the session was closed between the lookup of its handle and the moment its
   lock was obtained. */
#define BRV_RC_INVALID_HANDLE 2014    /* invalid session handle */
#define BRV_RC_INVALID_RC 2021        /* unknown code given to brvRCMsg */
#define BRV_RC_WRONG_STATE 2041       /* call in the wrong state */
#define BRV_RC_FS_ALREADY_REGED 2062  /* file space already registered */
#define BRV_RC_TXN_OBJ_LIMIT 2070     /* transaction object limit: restart */
#define BRV_RC_MORE_DATA 2200         /* more data / buffer full */
/* The reason is a separate value, handed back through the last argument of brvEndTxn. */
#define BRV_RC_CHECK_REASON_CODE 2302 /* transaction rolled back, see reason */
/* The three buffer calls also give this code when their input or output record is null. */
#define BRV_RC_BAD_RECORD 3001        /* bad structure version, record or size */
#define BRV_RC_TEXT_TOO_LONG 3003     /* text longer than its field */
#define BRV_RC_NOT_SET_UP 3004        /* not set up, or set-up record null */
#define BRV_RC_OPTFILE_NOT_FOUND 3005 /* option file not found */
#define BRV_RC_FS_NOT_REGISTERED 3007 /* file space not registered */
#define BRV_RC_CLASS_UNKNOWN 3008     /* class unknown or without archive copy group */
#define BRV_RC_OBJ_UNKNOWN 3009       /* object id unknown or not the node's */
#define BRV_RC_NAME_NOT_BOUND 3010    /* object name not bound */
#define BRV_RC_NOT_ALLOWED 3011       /* right missing */
#define BRV_RC_NO_BUFFER 3012         /* no API buffer */
#define BRV_RC_BAD_BUFFER 3013        /* bad buffer handle or range */
/* Also the general failure code: the exported functions turn running out of memory and unexpected
   exceptions into it, so it does not prove a disk problem. The library log tells the cases apart. */
#define BRV_RC_IO_ERROR 3014          /* store input/output error */
#define BRV_RC_TOO_MANY_SESSIONS 3015 /* too many sessions */
#define BRV_RC_UNSUPPORTED_TYPE 3016  /* unsupported query/send/get/delete type */

/* ------------------------------------------------------------ constants -- */

#define BRV_MULTITHREAD 1

/* brvBeginQuery takes its record as void*, so this number alone tells the library which record
   type the pointer addresses. The compiler cannot catch a mismatch between the two. */
#define BRV_QUERY_ARCHIVE 0
#define BRV_QUERY_BACKUP 1
#define BRV_QUERY_ACTIVE_BACKUP 2
#define BRV_QUERY_FILESPACE 3
#define BRV_QUERY_MGMT_CLASS 4

/* Each family of types is numbered on its own, so the constants are not interchangeable: archive
   is 0 for queries and deletes but 1 for sends and gets. */
#define BRV_SENDTYPE_BACKUP 0 /* accepted by brvBindMC, nothing stored */
#define BRV_SENDTYPE_ARCHIVE 1
#define BRV_SENDTYPE_ARCHIVE_MOUNTWAIT 3
#define BRV_GETTYPE_ARCHIVE 1
#define BRV_DELTYPE_ARCHIVE 0

/* Zero is neither vote, so a vote variable that was only cleared does not read as a commit. */
#define BRV_VOTE_COMMIT 1
#define BRV_VOTE_ABORT 2

/* Separate bits for the action argument of brvUpdateFS, which can be combined: start and end
   together are 0x08 | 0x10 = 0x18. The protect-size bit lies above the low 16 bits, so the
   argument has to stay 32 bits wide. */
#define BRV_FSUPD_BACKUP_START 0x08u
#define BRV_FSUPD_BACKUP_END 0x10u
#define BRV_FSUPD_PROTECT_SIZE 0x200000u

/* The largest value the one-byte objType field can hold, which leaves 0 to 254 for real types. */
#define BRV_OBJTYPE_ANY 255
/* One backslash byte, value 92; the second one in the source is only the C escape. */
#define BRV_DELIMITER '\\'
/* The largest uint16_t, so in a field-by-field comparison an unlimited date sorts after a date in
   any real year, such as 2030. */
#define BRV_YEAR_UNLIMITED 65535
#define BRV_MEDIA_CLASS_DISK 16
/* Handles are one byte wide, so this leaves 0 to 254 as possible handles. */
#define BRV_NO_BUFFER_HANDLE 255 /* never a buffer handle */

/* A caller's message buffer therefore needs 1025 bytes to take the longest text and its
   terminator. */
#define BRV_MSG_MAX 1024 /* brvRCMsg text, without the NUL */
/* The name limits count bytes without the terminator, and the arrays in brvObjName are one byte
   longer: 1024 gives fs[1025] and hl[1025], 256 gives ll[257]. Change a limit and its array
   together, and the offsets further down with them. */
#define BRV_FSNAME_MAX 1024
#define BRV_HLNAME_MAX 1024
#define BRV_LLNAME_MAX 256
#define BRV_FSTYPE_MAX 31
/* One less than the 500 bytes of fsInfo in the register, update and response records. */
#define BRV_FSINFO_MAX 499
#define BRV_DESCR_MAX 255
/* Equal to the size of objInfo in brvArchResp, so information of full length leaves no room for a
   terminator there. Readers must go by objInfoLength. */
#define BRV_OBJINFO_MAX 1536
#define BRV_OWNER_MAX 64
#define BRV_NODENAME_MAX 64
/* Fits mcName[31] in brvMCResp exactly with its terminator; the bind and archive response records
   give the same name wider slots of 32 and 96 bytes. */
#define BRV_MCNAME_MAX 30
/* With the terminator this fills the 1280-byte path fields of the set-up record and confFile in
   the session information. */
#define BRV_PATH_MAX 1279
#define BRV_LOGTEXT_MAX 1024

/* Structure versions. */
#define BRV_SETUP_VERSION 4
/* Zero is also what a merely cleared block holds, so this number cannot show whether the caller
   stamped the block on purpose. */
#define BRV_APIVERSION_VERSION 0 /* the API-version block inside the init record */
/* Callers compile these numbers in. Raising one makes the library refuse programs built with the
   old value, so it belongs with a change of that record's layout. */
#define BRV_APPVERSION_VERSION 1
#define BRV_INIT_VERSION 5
#define BRV_SESSINFO_VERSION 6
#define BRV_REGFS_VERSION 1
#define BRV_UPDFS_VERSION 3
#define BRV_BIND_VERSION 1
#define BRV_ARCHSEND_VERSION 1
#define BRV_OBJATTR_VERSION 4
#define BRV_DATABLK_VERSION 3
#define BRV_DELINFO_VERSION 1
#define BRV_GETLIST_VERSION 2
#define BRV_ARCHQUERY_VERSION 1
#define BRV_BACKQUERY_VERSION 2
#define BRV_ABACKQUERY_VERSION 1
#define BRV_FSQUERY_VERSION 1
#define BRV_MCQUERY_VERSION 1
#define BRV_ARCHRESP_VERSION 7
#define BRV_BACKRESP_VERSION 8
#define BRV_ABACKRESP_VERSION 2
#define BRV_FSRESP_VERSION 4
#define BRV_MCRESP_VERSION 4
/* One number covers both the input and the output record of request, send and release, and
   onBufferCall tests it in both. */
#define BRV_BUFFER_VERSION 1 /* the six direct-I/O records */

/* -------------------------------------------------------------- records -- */

/* A 64-bit value: high half first. */
typedef struct brvUint64 {
    /* The value is hi * 4294967296 + lo, so hi = 1 and lo = 5 mean 4294967301. On a little-endian
       machine the halves are swapped compared with a uint64_t, so the record must not be copied or
       cast to one. Two 32-bit halves also need only 4-byte alignment, which several records below
       rely on. */
    uint32_t hi;
    uint32_t lo;
} brvUint64;

/* 7 bytes in an 8-byte slot; year 65535 means unlimited. */
typedef struct brvDate {
    /* The fields run from the most to the least significant, so comparing them in order gives time
       order: 2024-12-31 comes before 2025-01-01 because the year already decides. The uint16_t
       gives the structure 2-byte alignment and so rounds its 7 bytes up to 8. */
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
} brvDate;

/* The three paths start right after the version, at 2, 1282 and 2562, and end at 3842. pad1 fills
   the gap up to 3848, where the pointer is 8-byte aligned, so that no hidden padding is needed. */
typedef struct brvSetUpRec {
    uint16_t stVersion;
    char dir[1280];     /* message repository directory; "" = built-in texts */
    char optFile[1280]; /* option file used when a session names none */
    char logDir[1280];  /* "" = no library log */
    uint8_t pad1[6];
    void* reserved1;        /* null */
    uint8_t reserved2[264]; /* zero */
} brvSetUpRec;

/* Extended (brvQueryApiVersionEx) and short (brvQueryApiVersion) version
 * records, and the API-version block of the init record. */
typedef struct brvApiVersionRec {
    /* One structure serves both query functions and the init record. Five 16-bit numbers take 10
       bytes and the explicit padding makes 16. */
    uint16_t stVersion;
    uint16_t version;
    uint16_t release;
    uint16_t level;
    uint16_t subLevel; /* extended record only */
    uint8_t pad[6];
} brvApiVersionRec;

/* The same five numbers as in brvApiVersionRec but without the trailing padding, so this record
   has 10 bytes and must not be used in place of the 16-byte one. */
typedef struct brvAppVersionRec {
    uint16_t stVersion;
    uint16_t version;
    uint16_t release;
    uint16_t level;
    uint16_t subLevel;
} brvAppVersionRec;

/* A mix of pointers into the caller's memory and small values. The two reserved areas, 40 to 55
   and 80 to 111, hold the later fields at their positions, so a new field has to be cut out of
   them and not inserted. */
typedef struct brvInitIn {
    uint16_t stVersion;
    uint8_t pad1[6];
    brvApiVersionRec* apiVersion; /* its stVersion stays 0 */
    const char* node;             /* null or "" = the option file's NODENAME */
    const char* owner;            /* null = "" */
    const char* password;
    uint8_t reserved1[16];
    const char* appType; /* recorded only */
    const char* optFile; /* null or "" = the set-up record's option file */
    const char* options; /* only -tcpserveraddress= is read */
    uint8_t reserved2[32];
    /* The flag and the count are separate fields; the count is one byte and so cannot ask for more
       than 255 buffers. */
    uint32_t useApiBuffers;
    uint8_t numApiBuffers;
    uint8_t pad2[3];
    brvAppVersionRec* appVersion;
} brvInitIn;

/* Filled by brvInitEx; no caller reads it, its version is not checked. */
typedef struct brvInitOut {
    /* pad1 moves the handle from 10 to 12, its 4-byte boundary. The names take 65 bytes each, a
       64-byte name and its terminator, and the reserved tail runs from 146 to 216. */
    uint16_t stVersion;
    uint16_t serverVersion;
    uint16_t serverRelease;
    uint16_t serverLevel;
    uint16_t serverSubLevel;
    uint16_t pad1;
    uint32_t handle;
    char serverName[65];
    char nodeName[65];
    uint8_t reserved[70];
} brvInitOut;

/* Fields are packed with little padding, so text and numbers alternate at odd-looking offsets.
   serverDate can begin at 70 because brvDate needs only 2-byte alignment; its eight-byte slot ends
   at 78, where serverType starts. */
typedef struct brvSessInfo {
    uint16_t stVersion;
    char serverHost[66];
    uint16_t serverPort;
    brvDate serverDate;
    char serverType[34];
    uint16_t serverVersion;
    uint16_t serverRelease;
    uint16_t serverLevel;
    uint16_t serverSubLevel;
    char nodeType[17];
    uint8_t fsDelim;
    uint8_t hlDelim;
    uint8_t compression;
    uint8_t archDel;
    uint8_t backDel;
    /* Brings maxBytesPerTxn from 142 to 144, a multiple of four. */
    uint8_t pad1[2];
    uint32_t maxBytesPerTxn;
    uint16_t maxObjPerTxn;
    /* id and owner take 65 bytes each and end at 215 and 280. The odd start of owner does no harm
       because byte arrays need no alignment. */
    char id[65]; /* signed-on node */
    char owner[65];
    char confFile[1280];
    uint8_t noTrace;
    char domainName[31];
    char policySetName[32];
    brvDate polActDate;
    char dfltMCName[32];
    uint16_t gpBackRetn;
    uint16_t gpArchRetn;
    char serverName[360];
} brvSessInfo;

/* fsInfo has room for 500 bytes, and fsInfoLength tells how many of them are meant. pad2 after the
   single drive letter puts that length on an even offset, 42. */
typedef struct brvRegFSRec {
    uint16_t stVersion;
    uint8_t pad1[6];
    const char* fsName;
    const char* fsType;
    brvUint64 occupancy; /* not read */
    brvUint64 capacity;  /* not read */
    char driveLetter;
    uint8_t pad2;
    uint16_t fsInfoLength;
    char fsInfo[500];
} brvRegFSRec;

/* Has no name field, because brvUpdateFS takes the name as an argument. Fields shared with
   brvRegFSRec therefore sit 8 bytes earlier: driveLetter is at 32 here and at 40 there. */
typedef struct brvUpdFSRec {
    uint16_t stVersion;
    uint8_t pad1[6];
    const char* fsType;  /* null = unchanged */
    brvUint64 occupancy; /* not read */
    brvUint64 capacity;  /* not read */
    char driveLetter;
    uint8_t pad2;
    uint16_t fsInfoLength;
    char fsInfo[500];
    uint8_t reserved[28];
    /* Starts at 564, which suits its 4-byte alignment, and ends at 572. The pointer in this record
       makes the compiler add 4 bytes at the end, giving 576. */
    brvUint64 protectSize; /* read with BRV_FSUPD_PROTECT_SIZE */
} brvUpdFSRec;

/* Object name: opaque, case-sensitive bytes; no version field. */
typedef struct brvObjName {
    /* Made of bytes only, 1025 + 1025 + 257 + 1 = 2308, so it needs no alignment. That is why the
       response records can place it directly behind their 2-byte version. */
    char fs[1025];
    char hl[1025];
    char ll[257];
    uint8_t objType;
} brvObjName;

/* brvBindMC's record; the library fills in the class the name would get. */
typedef struct brvBindRec {
    /* The class name is copied into the record itself rather than pointed to, so the caller has no
       pointer to release. The flag follows at 40 and padding completes 48 bytes. */
    uint16_t stVersion;
    uint8_t pad1[6];
    char mcName[32];
    uint8_t archCopyGroup; /* non-zero when that class has one */
    uint8_t pad2[7];
} brvBindRec;

/* The padding places the pointer at 8; the record is 16 bytes long. */
typedef struct brvArchSendRec {
    uint16_t stVersion;
    uint8_t pad1[6];
    const char* descr; /* at most 255 bytes; null = "" */
} brvArchSendRec;

/* owner ends at 67, so one byte of padding leads to sizeEstimate at 68. That offset is a multiple
   of 4 but not of 8: a uint64_t in its place would move to 72 and shift what follows. */
typedef struct brvObjAttr {
    uint16_t stVersion;
    char owner[65];
    uint8_t pad1;
    brvUint64 sizeEstimate;
    uint32_t objCompressed;
    /* Gives the length of the bytes behind objInfo, so they can contain zero bytes. A length above
       BRV_OBJINFO_MAX would not fit the archive response. */
    uint16_t objInfoLength;
    uint8_t pad2[6];
    const char* objInfo;
    const char* mcNameP; /* null or "" = the default class */
    uint8_t reserved[8];
} brvObjAttr;

/* One block type serves sending, receiving and query results. bufferLen and bufferPtr describe the
   caller's memory, and numBytes is the answer. An injected fault in brvSendData, brvGetData or
   brvGetNextQObj sets numBytes to 0. */
typedef struct brvDataBlk {
    uint16_t stVersion;
    uint8_t pad1[2];
    uint32_t bufferLen;
    uint32_t numBytes; /* set by the library */
    uint8_t pad2[4];
    char* bufferPtr;
} brvDataBlk;

/* The id sits at 4 because brvUint64 is 4-byte aligned, which makes 12 bytes. With a uint64_t the
   id would move to 8 and the record would grow to 16. */
typedef struct brvDelInfo {
    uint16_t stVersion;
    uint8_t pad1[2];
    brvUint64 objId;
} brvDelInfo;

/* objId points to the caller's ids and numObjId counts them. Both pointers land on multiples of 8
   without further padding. */
typedef struct brvGetList {
    uint16_t stVersion;
    uint8_t pad1[2];
    uint32_t numObjId;
    brvUint64* objId;
    void* partialObjData; /* must be null */
} brvGetList;

/* Query records; date bounds are inclusive and compared field by field. */
typedef struct brvArchQueryRec {
    /* The four date slots of 8 bytes fill 24 to 55, so the descr pointer falls on 56 without
       padding. Both ends of a range count: with equal bounds only that exact second matches. */
    uint16_t stVersion;
    uint8_t pad1[6];
    brvObjName* objName; /* fs exact; hl and ll patterns; type 255 = any */
    const char* owner;   /* null or "" = any */
    brvDate insDateLowerBound;
    brvDate insDateUpperBound;
    brvDate expDateLowerBound;
    brvDate expDateUpperBound;
    const char* descr; /* pattern; null = any */
} brvArchQueryRec;

/* objState at 24 and one byte of padding put pitDate on an even offset, 26. The last padding runs
   from 34 to the full 40 bytes. */
typedef struct brvBackQueryRec {
    uint16_t stVersion;
    uint8_t pad1[6];
    brvObjName* objName;
    const char* owner;
    uint8_t objState;
    uint8_t pad2;
    brvDate pitDate;
    uint8_t pad3[6];
} brvBackQueryRec;

/* The first 16 bytes match those of the archive and backup query records; the type given to
   brvBeginQuery is what tells them apart. */
typedef struct brvABackQueryRec {
    uint16_t stVersion;
    uint8_t pad1[6];
    brvObjName* objName;
} brvABackQueryRec;

/* The padding puts the pattern pointer at 8, for 16 bytes in all. */
typedef struct brvFSQueryRec {
    uint16_t stVersion;
    uint8_t pad1[6];
    const char* fsName; /* pattern; null = all */
} brvFSQueryRec;

/* The 4 bytes after mcDetail are spelled out; the pointer's alignment would round the size from 20
   up to 24 anyway. */
typedef struct brvMCQueryRec {
    uint16_t stVersion;
    uint8_t pad1[6];
    const char* mcName; /* null or "" = all */
    uint32_t mcDetail;
    uint8_t pad2[4];
} brvMCQueryRec;

/* Query responses. Patterns: '*' matches any run of bytes, every other byte
 * is literal. Archive responses come in ascending object id. */
typedef struct brvArchResp {
    /* The object name fills 2 to 2309. pad1 then leads to 2316, chosen so that the 96 bytes of
       mcName end at 2412, a multiple of 4 as objId needs. */
    uint16_t stVersion;
    brvObjName objName;
    uint8_t pad1[6];
    char mcName[96];
    brvUint64 objId;
    uint8_t reserved1[8];
    uint8_t mediaClass;
    uint8_t pad2;
    brvDate insDate;
    brvDate expDate;
    /* Twice 257 bytes, well above the 255-byte limit for a description, so a full one and its
       terminator fit. */
    char descr[514];
    /* Five 32-bit numbers take 20 bytes, 2960 to 2979, and sizeEstimate follows directly. */
    uint32_t restoreOrder[5];
    brvUint64 sizeEstimate;
    uint8_t objCompressed;
    /* Fills 2989 to 2993, so that the length is at 2994 and objInfo starts at 2996. 2996 + 1536 =
       4532, the whole record. */
    uint8_t pad3[5];
    uint16_t objInfoLength;
    char objInfo[1536];
} brvArchResp;

/* The name ends at 2 + 2308 = 2310, and the reserved bytes, 2290 of them, fill up to 4600. If
   brvObjName grows, the 2310 here has to change with it. */
typedef struct brvBackResp {
    uint16_t stVersion;
    brvObjName objName;
    uint8_t reserved[4600 - 2310];
} brvBackResp;

/* Built like brvBackResp but with a total of 4180, so 1870 bytes are reserved. */
typedef struct brvABackResp {
    uint16_t stVersion;
    brvObjName objName;
    uint8_t reserved[4180 - 2310];
} brvABackResp;

/* The 32 bytes of fsType end at 1059, and pad1 makes fsInfoLength start on the even offset 1060.
   The two dates follow fsInfo at 1562 and 1570, and pad2 takes protectSize from 1578 to 1580. */
typedef struct brvFSResp {
    uint16_t stVersion;
    char fsName[1025];
    char fsType[32];
    uint8_t pad1;
    uint16_t fsInfoLength;
    char fsInfo[500];
    brvDate backStartDate;
    brvDate backCompleteDate;
    uint8_t pad2[2];
    brvUint64 protectSize;
    uint8_t reserved[84];
} brvFSResp;

/* The three texts end at 323; pad1 brings retainDays to 324, a multiple of 4. */
typedef struct brvMCResp {
    uint16_t stVersion;
    char mcName[31];
    char mcDescription[259];
    char archCopyGroupName[31]; /* "" = no archive copy group */
    uint8_t pad1;
    /* The special value is the largest uint32_t, so it has to be tested for before the number is
       used in date arithmetic. */
    uint32_t retainDays; /* 0xFFFFFFFF = no limit */
    uint8_t isDefault;
    /* An odd count because it follows the single byte isDefault at 328: 329 + 139 = 468. */
    uint8_t reserved[139];
} brvMCResp;

/* Activity-log record; no version field. */
typedef struct brvLogEventRec {
    /* Starts with the pointer instead of a version, so the library cannot detect a record of a
       different layout here. */
    const char* message; /* cut at 1024 bytes */
    uint32_t logType;
    uint8_t pad1[4];
} brvLogEventRec;

/* Direct-I/O buffer records. */
typedef struct brvReqBufIn {
    /* The session handle travels inside the record, unlike in the other session calls, where it is
       an argument. */
    uint16_t stVersion;
    uint8_t pad1[2];
    uint32_t sessHandle;
} brvReqBufIn;

/* The caller has to stamp the version here before the call, although the record carries results.
   The handle received goes into the later send or release record. */
typedef struct brvReqBufOut {
    uint16_t stVersion;
    uint8_t bufferHandle;
    uint8_t pad1;
    uint32_t bufferLen;
    char* dataPtr;
} brvReqBufOut;

/* sessHandle, bufferHandle and dataPtr have the same offsets as in brvRelBufIn. numBytes, at 12,
   takes the place of padding there. */
typedef struct brvSendBufIn {
    uint16_t stVersion;
    uint8_t pad1[2];
    uint32_t sessHandle;
    uint8_t bufferHandle;
    uint8_t pad2[3];
    uint32_t numBytes;
    char* dataPtr;
} brvSendBufIn;

/* Carries nothing but a version, yet brvSendBufferData refuses the call when it is null or not
   stamped. */
typedef struct brvSendBufOut {
    uint16_t stVersion;
    uint8_t pad1[6];
} brvSendBufOut;

/* Seven bytes of padding, 9 to 15, put dataPtr at 16 as in the send record. */
typedef struct brvRelBufIn {
    uint16_t stVersion;
    uint8_t pad1[2];
    uint32_t sessHandle;
    uint8_t bufferHandle;
    uint8_t pad2[7];
    char* dataPtr;
} brvRelBufIn;

/* Tested like the output record of the send call, so it must be supplied and stamped. */
typedef struct brvRelBufOut {
    uint16_t stVersion;
    uint8_t pad1[6];
} brvRelBufOut;

/* ------------------------------------------------------------ functions -- */

BRV_EXPORT int16_t brvSetUp(uint8_t mtFlag, brvSetUpRec* setUp);
/* mtFlag is not read here; brvSetUp passes its own flag on to the library. */
BRV_EXPORT int16_t brvCleanUp(uint8_t mtFlag);
/* Returns nothing, and an exception inside is swallowed, so the caller can judge only by what the
   record holds afterwards. */
BRV_EXPORT void brvQueryApiVersionEx(brvApiVersionRec* version);
BRV_EXPORT void brvQueryApiVersion(brvApiVersionRec* version);
/* A non-null handle is set to 0 before the logon is tried. */
BRV_EXPORT int16_t brvInitEx(uint32_t* handle, brvInitIn* in, brvInitOut* out);
BRV_EXPORT int16_t brvQuerySessInfo(uint32_t handle, brvSessInfo* info);
BRV_EXPORT int16_t brvTerminate(uint32_t handle);
/* The handle is not used. msg has no length argument, so its size has to follow BRV_MSG_MAX. */
BRV_EXPORT int16_t brvRCMsg(uint32_t handle, int16_t rc, char* msg);
BRV_EXPORT int16_t brvLogEvent(uint32_t handle, brvLogEventRec* event);
BRV_EXPORT int16_t brvBindMC(uint32_t handle, brvObjName* name, uint32_t sendType, brvBindRec* bind);
BRV_EXPORT int16_t brvRegisterFS(uint32_t handle, brvRegFSRec* fs);
BRV_EXPORT int16_t brvUpdateFS(uint32_t handle, const char* fsName, brvUpdFSRec* upd, uint32_t action);
/* The data block for the results is not given here but with the brvGetNextQObj calls that follow;
   brvEndQuery ends the query. */
BRV_EXPORT int16_t brvBeginQuery(uint32_t handle, uint32_t queryType, void* query);
BRV_EXPORT int16_t brvGetNextQObj(uint32_t handle, brvDataBlk* data);
BRV_EXPORT int16_t brvEndQuery(uint32_t handle);
BRV_EXPORT int16_t brvBeginTxn(uint32_t handle);
/* reason is an output; a null pointer is tolerated when a fault is injected. */
BRV_EXPORT int16_t brvEndTxn(uint32_t handle, uint8_t vote, uint16_t* reason);
BRV_EXPORT int16_t brvDeleteObj(uint32_t handle, uint32_t delType, brvDelInfo* del);
BRV_EXPORT int16_t brvSendObj(uint32_t handle, uint32_t sendType, brvArchSendRec* send, brvObjName* name,
                              brvObjAttr* attr, brvDataBlk* data);
/* Needs the session lock, unlike brvSendBufferData, so two threads cannot send through one handle
   at the same time. */
BRV_EXPORT int16_t brvSendData(uint32_t handle, brvDataBlk* data);
BRV_EXPORT int16_t brvEndSendObj(uint32_t handle);
BRV_EXPORT int16_t brvBeginGetData(uint32_t handle, uint8_t mountWait, uint32_t getType, brvGetList* list);
BRV_EXPORT int16_t brvGetObj(uint32_t handle, brvUint64* objId, brvDataBlk* data);
BRV_EXPORT int16_t brvGetData(uint32_t handle, brvDataBlk* data);
BRV_EXPORT int16_t brvEndGetData(uint32_t handle);
/* The three buffer calls do not take the session lock in the exported function. A request waiting
   for a buffer would otherwise block the very thread that is about to send one back. */
BRV_EXPORT int16_t brvRequestBuffer(brvReqBufIn* in, brvReqBufOut* out);
BRV_EXPORT int16_t brvSendBufferData(brvSendBufIn* in, brvSendBufOut* out);
BRV_EXPORT int16_t brvReleaseBuffer(brvRelBufIn* in, brvRelBufOut* out);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ------------------------------------------------------ byte positions -- */

#define BRV_SIZE_UINT64 8
/* Written as numbers and not computed with offsetof or sizeof, so an edited structure makes an
   assertion fail instead of silently moving the constant that peers depend on. */
#define BRV_SIZE_DATE 8
#define BRV_SIZE_SETUP 4120
/* Successive paths are 1280 bytes apart: 2, 1282, 2562. */
#define BRV_OFF_SETUP_DIR 2
#define BRV_OFF_SETUP_OPTFILE 1282
#define BRV_OFF_SETUP_LOGDIR 2562
#define BRV_OFF_SETUP_RESERVED1 3848
#define BRV_OFF_SETUP_RESERVED2 3856
#define BRV_SIZE_APIVERSION 16
#define BRV_OFF_APIVERSION_VERSION 2
#define BRV_OFF_APIVERSION_RELEASE 4
#define BRV_OFF_APIVERSION_LEVEL 6
#define BRV_OFF_APIVERSION_SUBLEVEL 8
#define BRV_SIZE_APPVERSION 10
/* Sixteen 8-byte units; the last pointer starts at 120. */
#define BRV_SIZE_INIT_IN 128
#define BRV_OFF_INIT_APIVERSION 8
#define BRV_OFF_INIT_NODE 16
#define BRV_OFF_INIT_OWNER 24
#define BRV_OFF_INIT_PASSWORD 32
#define BRV_OFF_INIT_APPTYPE 56
#define BRV_OFF_INIT_OPTFILE 64
#define BRV_OFF_INIT_OPTIONS 72
#define BRV_OFF_INIT_USEBUFFERS 112
#define BRV_OFF_INIT_NUMBUFFERS 116
#define BRV_OFF_INIT_APPVERSION 120
#define BRV_SIZE_INIT_OUT 216
/* The last field, serverName, starts at 1668 and has 360 bytes: 1668 + 360 = 2028. */
#define BRV_SIZE_SESSINFO 2028
#define BRV_OFF_SI_SERVERHOST 2
#define BRV_OFF_SI_SERVERPORT 68
#define BRV_OFF_SI_SERVERDATE 70
#define BRV_OFF_SI_SERVERTYPE 78
#define BRV_OFF_SI_SERVERVERSION 112
#define BRV_OFF_SI_SERVERRELEASE 114
#define BRV_OFF_SI_SERVERLEVEL 116
#define BRV_OFF_SI_SERVERSUBLEVEL 118
#define BRV_OFF_SI_NODETYPE 120
#define BRV_OFF_SI_FSDELIM 137
#define BRV_OFF_SI_HLDELIM 138
#define BRV_OFF_SI_COMPRESSION 139
#define BRV_OFF_SI_ARCHDEL 140
#define BRV_OFF_SI_BACKDEL 141
#define BRV_OFF_SI_MAXBYTESPERTXN 144
#define BRV_OFF_SI_MAXOBJPERTXN 148
#define BRV_OFF_SI_ID 150
#define BRV_OFF_SI_OWNER 215
#define BRV_OFF_SI_CONFFILE 280
#define BRV_OFF_SI_NOTRACE 1560
#define BRV_OFF_SI_DOMAIN 1561
#define BRV_OFF_SI_POLICYSET 1592
#define BRV_OFF_SI_POLACTDATE 1624
#define BRV_OFF_SI_DFLTMC 1632
#define BRV_OFF_SI_GPBACKRETN 1664
#define BRV_OFF_SI_GPARCHRETN 1666
#define BRV_OFF_SI_SERVERNAME 1668
#define BRV_SIZE_REGFS 544
#define BRV_OFF_REGFS_NAME 8
#define BRV_OFF_REGFS_TYPE 16
#define BRV_OFF_REGFS_OCCUPANCY 24
#define BRV_OFF_REGFS_DRIVE 40
#define BRV_OFF_REGFS_INFOLEN 42
#define BRV_OFF_REGFS_INFO 44
#define BRV_SIZE_UPDFS 576
#define BRV_OFF_UPDFS_TYPE 8
#define BRV_OFF_UPDFS_DRIVE 32
#define BRV_OFF_UPDFS_INFOLEN 34
#define BRV_OFF_UPDFS_INFO 36
/* 36 + 500 bytes of fsInfo + 28 reserved bytes = 564. */
#define BRV_OFF_UPDFS_PROTECT 564
#define BRV_SIZE_OBJNAME 2308
/* Each offset adds the array before it: 1025, then 1025 + 1025 = 2050, then 2050 + 257 = 2307 for
   the type byte. */
#define BRV_OFF_OBJNAME_HL 1025
#define BRV_OFF_OBJNAME_LL 2050
#define BRV_OFF_OBJNAME_TYPE 2307
#define BRV_SIZE_BIND 48
#define BRV_SIZE_ARCHSEND 16
#define BRV_OFF_ARCHSEND_DESCR 8
#define BRV_SIZE_OBJATTR 112
#define BRV_OFF_OA_OWNER 2
#define BRV_OFF_OA_SIZEESTIMATE 68
#define BRV_OFF_OA_COMPRESSED 76
#define BRV_OFF_OA_OBJINFOLEN 80
#define BRV_OFF_OA_OBJINFO 88
#define BRV_OFF_OA_MCNAME 96
#define BRV_OFF_OA_RESERVED 104
#define BRV_SIZE_DATABLK 24
#define BRV_OFF_DB_BUFFERLEN 4
#define BRV_OFF_DB_NUMBYTES 8
#define BRV_OFF_DB_BUFFERPTR 16
#define BRV_SIZE_DELINFO 12
#define BRV_OFF_DEL_OBJID 4
#define BRV_SIZE_GETLIST 24
#define BRV_OFF_GL_NUMOBJID 4
#define BRV_OFF_GL_OBJID 8
#define BRV_OFF_GL_PARTIAL 16
#define BRV_SIZE_ARCHQUERY 64
#define BRV_OFF_AQ_OBJNAME 8
#define BRV_OFF_AQ_OWNER 16
#define BRV_OFF_AQ_INSLOWER 24
#define BRV_OFF_AQ_INSUPPER 32
#define BRV_OFF_AQ_EXPLOWER 40
#define BRV_OFF_AQ_EXPUPPER 48
#define BRV_OFF_AQ_DESCR 56
#define BRV_SIZE_BACKQUERY 40
#define BRV_OFF_BQ_OBJNAME 8
#define BRV_OFF_BQ_OWNER 16
#define BRV_OFF_BQ_OBJSTATE 24
#define BRV_OFF_BQ_PITDATE 26
#define BRV_SIZE_ABACKQUERY 16
#define BRV_SIZE_FSQUERY 16
#define BRV_SIZE_MCQUERY 24
#define BRV_OFF_MCQ_NAME 8
#define BRV_OFF_MCQ_DETAIL 16
#define BRV_SIZE_ARCHRESP 4532
#define BRV_OFF_AR_OBJNAME 2
/* The name parts are the offsets inside brvObjName plus 2 for the version: 1025 becomes 1027, 2050
   becomes 2052 and 2307 becomes 2309. */
#define BRV_OFF_AR_FS 2
#define BRV_OFF_AR_HL 1027
#define BRV_OFF_AR_LL 2052
#define BRV_OFF_AR_OBJTYPE 2309
#define BRV_OFF_AR_MCNAME 2316
#define BRV_OFF_AR_OBJID 2412
#define BRV_OFF_AR_MEDIACLASS 2428
#define BRV_OFF_AR_INSDATE 2430
#define BRV_OFF_AR_EXPDATE 2438
#define BRV_OFF_AR_DESCR 2446
#define BRV_OFF_AR_RESTOREORDER 2960
#define BRV_OFF_AR_SIZEESTIMATE 2980
#define BRV_OFF_AR_COMPRESSED 2988
#define BRV_OFF_AR_OBJINFOLEN 2994
#define BRV_OFF_AR_OBJINFO 2996
#define BRV_SIZE_BACKRESP 4600
#define BRV_SIZE_ABACKRESP 4180
#define BRV_SIZE_FSRESP 1672
#define BRV_OFF_FSR_NAME 2
#define BRV_OFF_FSR_TYPE 1027
#define BRV_OFF_FSR_INFOLEN 1060
#define BRV_OFF_FSR_INFO 1062
#define BRV_OFF_FSR_BACKSTART 1562
#define BRV_OFF_FSR_BACKEND 1570
#define BRV_OFF_FSR_PROTECT 1580
#define BRV_SIZE_MCRESP 468
#define BRV_OFF_MCR_NAME 2
/* Starts at 2 + 31 = 33 and, being 259 bytes long, ends at 292, where the copy group name begins. */
#define BRV_OFF_MCR_DESCR 33
#define BRV_OFF_MCR_ARCHCG 292
#define BRV_OFF_MCR_RETAIN 324
#define BRV_OFF_MCR_DEFAULT 328
#define BRV_SIZE_LOGEVENT 16
#define BRV_OFF_LE_LOGTYPE 8
#define BRV_SIZE_REQBUF_IN 8
#define BRV_SIZE_REQBUF_OUT 16
#define BRV_OFF_RBO_HANDLE 2
#define BRV_OFF_RBO_LEN 4
#define BRV_OFF_RBO_DATA 8
#define BRV_SIZE_SENDBUF_IN 24
#define BRV_OFF_SBI_SESSION 4
#define BRV_OFF_SBI_HANDLE 8
#define BRV_OFF_SBI_NUMBYTES 12
#define BRV_OFF_SBI_DATA 16
#define BRV_SIZE_SENDBUF_OUT 8
#define BRV_SIZE_RELBUF_IN 24
#define BRV_OFF_RLI_SESSION 4
#define BRV_OFF_RLI_HANDLE 8
#define BRV_OFF_RLI_DATA 16
#define BRV_SIZE_RELBUF_OUT 8

#ifdef __cplusplus
/* The # operator turns the type and field into text, so a failed check names the record that
   moved, for example "brvDate size". */
#define BRV_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), #type " size")
#define BRV_ASSERT_OFF(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)
#else
/* The C11 spelling of the same check, so C callers verify the layout with their own compiler too. */
#define BRV_ASSERT_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type " size")
#define BRV_ASSERT_OFF(type, field, off) _Static_assert(offsetof(type, field) == (off), #type "." #field)
#endif

/* Stops a 32-bit build at once: with 4-byte pointers the records that contain them would have
   other offsets and sizes. */
BRV_ASSERT_SIZE(void*, 8);
BRV_ASSERT_SIZE(brvUint64, BRV_SIZE_UINT64);
BRV_ASSERT_OFF(brvUint64, lo, 4);
BRV_ASSERT_SIZE(brvDate, BRV_SIZE_DATE);
BRV_ASSERT_OFF(brvDate, month, 2);
/* second at 6 shows that the fields fill 7 bytes; the size check above covers the eighth. */
BRV_ASSERT_OFF(brvDate, second, 6);

BRV_ASSERT_SIZE(brvSetUpRec, BRV_SIZE_SETUP);
BRV_ASSERT_OFF(brvSetUpRec, dir, BRV_OFF_SETUP_DIR);
BRV_ASSERT_OFF(brvSetUpRec, optFile, BRV_OFF_SETUP_OPTFILE);
BRV_ASSERT_OFF(brvSetUpRec, logDir, BRV_OFF_SETUP_LOGDIR);
BRV_ASSERT_OFF(brvSetUpRec, reserved1, BRV_OFF_SETUP_RESERVED1);
BRV_ASSERT_OFF(brvSetUpRec, reserved2, BRV_OFF_SETUP_RESERVED2);

BRV_ASSERT_SIZE(brvApiVersionRec, BRV_SIZE_APIVERSION);
BRV_ASSERT_OFF(brvApiVersionRec, version, BRV_OFF_APIVERSION_VERSION);
BRV_ASSERT_OFF(brvApiVersionRec, release, BRV_OFF_APIVERSION_RELEASE);
BRV_ASSERT_OFF(brvApiVersionRec, level, BRV_OFF_APIVERSION_LEVEL);
BRV_ASSERT_OFF(brvApiVersionRec, subLevel, BRV_OFF_APIVERSION_SUBLEVEL);
BRV_ASSERT_SIZE(brvAppVersionRec, BRV_SIZE_APPVERSION);

BRV_ASSERT_SIZE(brvInitIn, BRV_SIZE_INIT_IN);
BRV_ASSERT_OFF(brvInitIn, apiVersion, BRV_OFF_INIT_APIVERSION);
BRV_ASSERT_OFF(brvInitIn, node, BRV_OFF_INIT_NODE);
BRV_ASSERT_OFF(brvInitIn, owner, BRV_OFF_INIT_OWNER);
BRV_ASSERT_OFF(brvInitIn, password, BRV_OFF_INIT_PASSWORD);
BRV_ASSERT_OFF(brvInitIn, appType, BRV_OFF_INIT_APPTYPE);
BRV_ASSERT_OFF(brvInitIn, optFile, BRV_OFF_INIT_OPTFILE);
BRV_ASSERT_OFF(brvInitIn, options, BRV_OFF_INIT_OPTIONS);
BRV_ASSERT_OFF(brvInitIn, useApiBuffers, BRV_OFF_INIT_USEBUFFERS);
BRV_ASSERT_OFF(brvInitIn, numApiBuffers, BRV_OFF_INIT_NUMBUFFERS);
BRV_ASSERT_OFF(brvInitIn, appVersion, BRV_OFF_INIT_APPVERSION);
/* Only the total is checked, so fields exchanged inside this record would still compile. */
BRV_ASSERT_SIZE(brvInitOut, BRV_SIZE_INIT_OUT);

BRV_ASSERT_SIZE(brvSessInfo, BRV_SIZE_SESSINFO);
BRV_ASSERT_OFF(brvSessInfo, serverHost, BRV_OFF_SI_SERVERHOST);
BRV_ASSERT_OFF(brvSessInfo, serverPort, BRV_OFF_SI_SERVERPORT);
BRV_ASSERT_OFF(brvSessInfo, serverDate, BRV_OFF_SI_SERVERDATE);
BRV_ASSERT_OFF(brvSessInfo, serverType, BRV_OFF_SI_SERVERTYPE);
BRV_ASSERT_OFF(brvSessInfo, serverVersion, BRV_OFF_SI_SERVERVERSION);
BRV_ASSERT_OFF(brvSessInfo, serverRelease, BRV_OFF_SI_SERVERRELEASE);
BRV_ASSERT_OFF(brvSessInfo, serverLevel, BRV_OFF_SI_SERVERLEVEL);
BRV_ASSERT_OFF(brvSessInfo, serverSubLevel, BRV_OFF_SI_SERVERSUBLEVEL);
BRV_ASSERT_OFF(brvSessInfo, nodeType, BRV_OFF_SI_NODETYPE);
BRV_ASSERT_OFF(brvSessInfo, fsDelim, BRV_OFF_SI_FSDELIM);
BRV_ASSERT_OFF(brvSessInfo, hlDelim, BRV_OFF_SI_HLDELIM);
BRV_ASSERT_OFF(brvSessInfo, compression, BRV_OFF_SI_COMPRESSION);
BRV_ASSERT_OFF(brvSessInfo, archDel, BRV_OFF_SI_ARCHDEL);
BRV_ASSERT_OFF(brvSessInfo, backDel, BRV_OFF_SI_BACKDEL);
BRV_ASSERT_OFF(brvSessInfo, maxBytesPerTxn, BRV_OFF_SI_MAXBYTESPERTXN);
BRV_ASSERT_OFF(brvSessInfo, maxObjPerTxn, BRV_OFF_SI_MAXOBJPERTXN);
BRV_ASSERT_OFF(brvSessInfo, id, BRV_OFF_SI_ID);
BRV_ASSERT_OFF(brvSessInfo, owner, BRV_OFF_SI_OWNER);
BRV_ASSERT_OFF(brvSessInfo, confFile, BRV_OFF_SI_CONFFILE);
BRV_ASSERT_OFF(brvSessInfo, noTrace, BRV_OFF_SI_NOTRACE);
BRV_ASSERT_OFF(brvSessInfo, domainName, BRV_OFF_SI_DOMAIN);
BRV_ASSERT_OFF(brvSessInfo, policySetName, BRV_OFF_SI_POLICYSET);
BRV_ASSERT_OFF(brvSessInfo, polActDate, BRV_OFF_SI_POLACTDATE);
BRV_ASSERT_OFF(brvSessInfo, dfltMCName, BRV_OFF_SI_DFLTMC);
BRV_ASSERT_OFF(brvSessInfo, gpBackRetn, BRV_OFF_SI_GPBACKRETN);
BRV_ASSERT_OFF(brvSessInfo, gpArchRetn, BRV_OFF_SI_GPARCHRETN);
BRV_ASSERT_OFF(brvSessInfo, serverName, BRV_OFF_SI_SERVERNAME);

BRV_ASSERT_SIZE(brvRegFSRec, BRV_SIZE_REGFS);
BRV_ASSERT_OFF(brvRegFSRec, fsName, BRV_OFF_REGFS_NAME);
BRV_ASSERT_OFF(brvRegFSRec, fsType, BRV_OFF_REGFS_TYPE);
BRV_ASSERT_OFF(brvRegFSRec, occupancy, BRV_OFF_REGFS_OCCUPANCY);
BRV_ASSERT_OFF(brvRegFSRec, driveLetter, BRV_OFF_REGFS_DRIVE);
BRV_ASSERT_OFF(brvRegFSRec, fsInfoLength, BRV_OFF_REGFS_INFOLEN);
BRV_ASSERT_OFF(brvRegFSRec, fsInfo, BRV_OFF_REGFS_INFO);

BRV_ASSERT_SIZE(brvUpdFSRec, BRV_SIZE_UPDFS);
BRV_ASSERT_OFF(brvUpdFSRec, fsType, BRV_OFF_UPDFS_TYPE);
BRV_ASSERT_OFF(brvUpdFSRec, driveLetter, BRV_OFF_UPDFS_DRIVE);
BRV_ASSERT_OFF(brvUpdFSRec, fsInfoLength, BRV_OFF_UPDFS_INFOLEN);
BRV_ASSERT_OFF(brvUpdFSRec, fsInfo, BRV_OFF_UPDFS_INFO);
BRV_ASSERT_OFF(brvUpdFSRec, protectSize, BRV_OFF_UPDFS_PROTECT);

BRV_ASSERT_SIZE(brvObjName, BRV_SIZE_OBJNAME);
BRV_ASSERT_OFF(brvObjName, hl, BRV_OFF_OBJNAME_HL);
BRV_ASSERT_OFF(brvObjName, ll, BRV_OFF_OBJNAME_LL);
BRV_ASSERT_OFF(brvObjName, objType, BRV_OFF_OBJNAME_TYPE);

/* Size only; the positions of mcName and the flag are not pinned down by an assertion. */
BRV_ASSERT_SIZE(brvBindRec, BRV_SIZE_BIND);
BRV_ASSERT_SIZE(brvArchSendRec, BRV_SIZE_ARCHSEND);
BRV_ASSERT_OFF(brvArchSendRec, descr, BRV_OFF_ARCHSEND_DESCR);

BRV_ASSERT_SIZE(brvObjAttr, BRV_SIZE_OBJATTR);
BRV_ASSERT_OFF(brvObjAttr, owner, BRV_OFF_OA_OWNER);
BRV_ASSERT_OFF(brvObjAttr, sizeEstimate, BRV_OFF_OA_SIZEESTIMATE);
BRV_ASSERT_OFF(brvObjAttr, objCompressed, BRV_OFF_OA_COMPRESSED);
BRV_ASSERT_OFF(brvObjAttr, objInfoLength, BRV_OFF_OA_OBJINFOLEN);
BRV_ASSERT_OFF(brvObjAttr, objInfo, BRV_OFF_OA_OBJINFO);
BRV_ASSERT_OFF(brvObjAttr, mcNameP, BRV_OFF_OA_MCNAME);
BRV_ASSERT_OFF(brvObjAttr, reserved, BRV_OFF_OA_RESERVED);

BRV_ASSERT_SIZE(brvDataBlk, BRV_SIZE_DATABLK);
BRV_ASSERT_OFF(brvDataBlk, bufferLen, BRV_OFF_DB_BUFFERLEN);
BRV_ASSERT_OFF(brvDataBlk, numBytes, BRV_OFF_DB_NUMBYTES);
BRV_ASSERT_OFF(brvDataBlk, bufferPtr, BRV_OFF_DB_BUFFERPTR);

BRV_ASSERT_SIZE(brvDelInfo, BRV_SIZE_DELINFO);
BRV_ASSERT_OFF(brvDelInfo, objId, BRV_OFF_DEL_OBJID);

BRV_ASSERT_SIZE(brvGetList, BRV_SIZE_GETLIST);
BRV_ASSERT_OFF(brvGetList, numObjId, BRV_OFF_GL_NUMOBJID);
BRV_ASSERT_OFF(brvGetList, objId, BRV_OFF_GL_OBJID);
BRV_ASSERT_OFF(brvGetList, partialObjData, BRV_OFF_GL_PARTIAL);

BRV_ASSERT_SIZE(brvArchQueryRec, BRV_SIZE_ARCHQUERY);
BRV_ASSERT_OFF(brvArchQueryRec, objName, BRV_OFF_AQ_OBJNAME);
BRV_ASSERT_OFF(brvArchQueryRec, owner, BRV_OFF_AQ_OWNER);
BRV_ASSERT_OFF(brvArchQueryRec, insDateLowerBound, BRV_OFF_AQ_INSLOWER);
BRV_ASSERT_OFF(brvArchQueryRec, insDateUpperBound, BRV_OFF_AQ_INSUPPER);
BRV_ASSERT_OFF(brvArchQueryRec, expDateLowerBound, BRV_OFF_AQ_EXPLOWER);
BRV_ASSERT_OFF(brvArchQueryRec, expDateUpperBound, BRV_OFF_AQ_EXPUPPER);
BRV_ASSERT_OFF(brvArchQueryRec, descr, BRV_OFF_AQ_DESCR);

BRV_ASSERT_SIZE(brvBackQueryRec, BRV_SIZE_BACKQUERY);
BRV_ASSERT_OFF(brvBackQueryRec, objName, BRV_OFF_BQ_OBJNAME);
BRV_ASSERT_OFF(brvBackQueryRec, owner, BRV_OFF_BQ_OWNER);
BRV_ASSERT_OFF(brvBackQueryRec, objState, BRV_OFF_BQ_OBJSTATE);
BRV_ASSERT_OFF(brvBackQueryRec, pitDate, BRV_OFF_BQ_PITDATE);
BRV_ASSERT_SIZE(brvABackQueryRec, BRV_SIZE_ABACKQUERY);
BRV_ASSERT_SIZE(brvFSQueryRec, BRV_SIZE_FSQUERY);
BRV_ASSERT_SIZE(brvMCQueryRec, BRV_SIZE_MCQUERY);
BRV_ASSERT_OFF(brvMCQueryRec, mcName, BRV_OFF_MCQ_NAME);
BRV_ASSERT_OFF(brvMCQueryRec, mcDetail, BRV_OFF_MCQ_DETAIL);

BRV_ASSERT_SIZE(brvArchResp, BRV_SIZE_ARCHRESP);
BRV_ASSERT_OFF(brvArchResp, objName, BRV_OFF_AR_OBJNAME);
/* offsetof accepts a path into a nested structure, so these lines tie the embedded name to the
   constants for the flat response. */
BRV_ASSERT_OFF(brvArchResp, objName.fs, BRV_OFF_AR_FS);
BRV_ASSERT_OFF(brvArchResp, objName.hl, BRV_OFF_AR_HL);
BRV_ASSERT_OFF(brvArchResp, objName.ll, BRV_OFF_AR_LL);
BRV_ASSERT_OFF(brvArchResp, objName.objType, BRV_OFF_AR_OBJTYPE);
BRV_ASSERT_OFF(brvArchResp, mcName, BRV_OFF_AR_MCNAME);
BRV_ASSERT_OFF(brvArchResp, objId, BRV_OFF_AR_OBJID);
BRV_ASSERT_OFF(brvArchResp, mediaClass, BRV_OFF_AR_MEDIACLASS);
BRV_ASSERT_OFF(brvArchResp, insDate, BRV_OFF_AR_INSDATE);
BRV_ASSERT_OFF(brvArchResp, expDate, BRV_OFF_AR_EXPDATE);
BRV_ASSERT_OFF(brvArchResp, descr, BRV_OFF_AR_DESCR);
BRV_ASSERT_OFF(brvArchResp, restoreOrder, BRV_OFF_AR_RESTOREORDER);
BRV_ASSERT_OFF(brvArchResp, sizeEstimate, BRV_OFF_AR_SIZEESTIMATE);
BRV_ASSERT_OFF(brvArchResp, objCompressed, BRV_OFF_AR_COMPRESSED);
BRV_ASSERT_OFF(brvArchResp, objInfoLength, BRV_OFF_AR_OBJINFOLEN);
BRV_ASSERT_OFF(brvArchResp, objInfo, BRV_OFF_AR_OBJINFO);
/* Mainly guards the arithmetic in the reserved array of both backup responses, which depends on
   the size of brvObjName. */
BRV_ASSERT_SIZE(brvBackResp, BRV_SIZE_BACKRESP);
BRV_ASSERT_SIZE(brvABackResp, BRV_SIZE_ABACKRESP);

BRV_ASSERT_SIZE(brvFSResp, BRV_SIZE_FSRESP);
BRV_ASSERT_OFF(brvFSResp, fsName, BRV_OFF_FSR_NAME);
BRV_ASSERT_OFF(brvFSResp, fsType, BRV_OFF_FSR_TYPE);
BRV_ASSERT_OFF(brvFSResp, fsInfoLength, BRV_OFF_FSR_INFOLEN);
BRV_ASSERT_OFF(brvFSResp, fsInfo, BRV_OFF_FSR_INFO);
BRV_ASSERT_OFF(brvFSResp, backStartDate, BRV_OFF_FSR_BACKSTART);
BRV_ASSERT_OFF(brvFSResp, backCompleteDate, BRV_OFF_FSR_BACKEND);
BRV_ASSERT_OFF(brvFSResp, protectSize, BRV_OFF_FSR_PROTECT);

BRV_ASSERT_SIZE(brvMCResp, BRV_SIZE_MCRESP);
BRV_ASSERT_OFF(brvMCResp, mcName, BRV_OFF_MCR_NAME);
BRV_ASSERT_OFF(brvMCResp, mcDescription, BRV_OFF_MCR_DESCR);
BRV_ASSERT_OFF(brvMCResp, archCopyGroupName, BRV_OFF_MCR_ARCHCG);
BRV_ASSERT_OFF(brvMCResp, retainDays, BRV_OFF_MCR_RETAIN);
BRV_ASSERT_OFF(brvMCResp, isDefault, BRV_OFF_MCR_DEFAULT);

/* Covers the message pointer, the type and the padding: 8 + 4 + 4 = 16. */
BRV_ASSERT_SIZE(brvLogEventRec, BRV_SIZE_LOGEVENT);
BRV_ASSERT_OFF(brvLogEventRec, logType, BRV_OFF_LE_LOGTYPE);

/* The handle's offset follows from the size: two 2-byte parts and a 4-byte number make 8. */
BRV_ASSERT_SIZE(brvReqBufIn, BRV_SIZE_REQBUF_IN);
BRV_ASSERT_SIZE(brvReqBufOut, BRV_SIZE_REQBUF_OUT);
BRV_ASSERT_OFF(brvReqBufOut, bufferHandle, BRV_OFF_RBO_HANDLE);
BRV_ASSERT_OFF(brvReqBufOut, bufferLen, BRV_OFF_RBO_LEN);
BRV_ASSERT_OFF(brvReqBufOut, dataPtr, BRV_OFF_RBO_DATA);
BRV_ASSERT_SIZE(brvSendBufIn, BRV_SIZE_SENDBUF_IN);
BRV_ASSERT_OFF(brvSendBufIn, sessHandle, BRV_OFF_SBI_SESSION);
BRV_ASSERT_OFF(brvSendBufIn, bufferHandle, BRV_OFF_SBI_HANDLE);
BRV_ASSERT_OFF(brvSendBufIn, numBytes, BRV_OFF_SBI_NUMBYTES);
BRV_ASSERT_OFF(brvSendBufIn, dataPtr, BRV_OFF_SBI_DATA);
BRV_ASSERT_SIZE(brvSendBufOut, BRV_SIZE_SENDBUF_OUT);
BRV_ASSERT_SIZE(brvRelBufIn, BRV_SIZE_RELBUF_IN);
BRV_ASSERT_OFF(brvRelBufIn, sessHandle, BRV_OFF_RLI_SESSION);
BRV_ASSERT_OFF(brvRelBufIn, bufferHandle, BRV_OFF_RLI_HANDLE);
BRV_ASSERT_OFF(brvRelBufIn, dataPtr, BRV_OFF_RLI_DATA);
BRV_ASSERT_SIZE(brvRelBufOut, BRV_SIZE_RELBUF_OUT);

#endif /* BRVAPI_H */
