/* The media-management interface between Oracle RMAN and morsk, as this
 * library and its test driver see it: the item lists, the item and end
 * types, the error codes and the entry points with C linkage.
 *
 * The flags word and the error-code out argument are the platform's
 * unsigned long, the type RMAN calls with; the values they carry fit in 32
 * bits. This header uses nothing else of the system, so the driver that
 * plays RMAN includes it alone. */
#ifndef KORVANE_MMAPI_KORVANE_SBT_H
#define KORVANE_MMAPI_KORVANE_SBT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of an item list: a 32-bit type, 4 bytes of padding and a pointer
 * to the item's data. A list ends with the end type of its kind; types a
 * reader does not know are skipped. */
typedef struct sbt_item {
    uint32_t type;
    uint32_t padding;
    void* value;
} sbt_item;

/* End types. */
enum {
    SBT_END_INIT = 1,    /* lists of sbtinit */
    SBT_END_OBJECT = 32, /* the file-information list of sbtbackup */
    SBT_END = 9999       /* the input of sbtinit2, the output of sbtinfo2 */
};

/* Input of sbtinit. */
enum { SBT_INIT_TRACE_NAME = 2 };

/* Output of sbtinit. */
enum {
    SBT_INIT_API_VERSION = 4,    /* uint32_t: 0x0200 */
    SBT_INIT_VENDOR = 5,         /* zero-terminated text */
    SBT_INIT_FUNCTION_TABLE = 6, /* the table of SBT 2.0 calls */
    SBT_INIT_CONTEXT_SIZE = 7,   /* uint32_t: bytes of the context area */
    SBT_INIT_LIBRARY_VERSION = 8 /* uint32_t: one byte per part */
};

/* Input of sbtinit2. */
enum {
    SBT_INIT2_TRACE_LEVEL = 1,    /* int */
    SBT_INIT2_CLIENT_VERSION = 2, /* int: major in bits 8 to 15, minor in 0 to 7 */
    SBT_INIT2_OP_NOTIFY = 3       /* not read */
};

/* The file-information list of sbtbackup. */
enum {
    SBT_OBJECT_DB_NAME = 2,  /* text */
    SBT_OBJECT_DB_ID = 3,    /* text */
    SBT_OBJECT_FILE_TYPE = 5 /* int: 1 data or control file, 2 archived log, 3 other */
};

/* The information list of sbtinfo2, per file in the order asked. */
enum {
    SBT_INFO_NAME = 1,     /* text: the file name */
    SBT_INFO_METHOD = 2,   /* uint32_t: 1 */
    SBT_INFO_LABEL = 5,    /* text: the media label */
    SBT_INFO_SHARE = 6,    /* uint32_t: 2 disk, 1 tape */
    SBT_INFO_ORDER = 7,    /* uint32_t: 2 disk, 1 tape */
    SBT_INFO_NOT_FOUND = 8 /* no value */
};

/* Error codes. */
enum {
    SBT_ERROR_NOT_SUPPORTED = 7012, /* an SBT 1.1 call */
    SBT_ERROR_FAILED = 7501,        /* any failure of an SBT 2.0 call */
    SBT_ERROR_EOF = 7504            /* end of data on read */
};

enum { SBT_TABLE_SLOTS = 21 };

/* RMAN's error record of the SBT 1.1 calls: the first field is the code. */
typedef struct sbt_error_record {
    uint32_t code;
    uint32_t reserved[7];
} sbt_error_record;

typedef int (*sbtinit_fn)(sbt_error_record* error, sbt_item* input, sbt_item** output);
typedef int (*sbtinit2_fn)(void* context, unsigned long flags, sbt_item* input, sbt_item** output);
typedef int (*sbtbackup_fn)(void* context, unsigned long flags, char* name, sbt_item* object, uint64_t blockSize,
                            uint64_t maxSize, unsigned int copy, unsigned int pool);
typedef int (*sbtrestore_fn)(void* context, unsigned long flags, char* name, uint64_t blockSize);
typedef int (*sbtblock_fn)(void* context, unsigned long flags, void* buffer);
typedef int (*sbtflags_fn)(void* context, unsigned long flags);
typedef int (*sbtinfo2_fn)(void* context, unsigned long flags, char** names, sbt_item** output);
typedef int (*sbtremove2_fn)(void* context, unsigned long flags, char** names);
typedef int (*sbtcommand_fn)(void* context, unsigned long flags, char* command);
typedef int (*sbterror_fn)(void* context, unsigned long flags, unsigned long* code, char** text, char** utf8Text);

/* The SBT 2.0 table that sbtinit hands out: slots 1 to 11 in this order,
 * slots 12 to 21 null. */
typedef struct sbt_function_table {
    sbtbackup_fn sbtbackup;
    sbtflags_fn sbtclose2;
    sbtcommand_fn sbtcommand;
    sbtflags_fn sbtend;
    sbterror_fn sbterror;
    sbtinfo2_fn sbtinfo2;
    sbtinit2_fn sbtinit2;
    sbtblock_fn sbtread2;
    sbtremove2_fn sbtremove2;
    sbtrestore_fn sbtrestore;
    sbtblock_fn sbtwrite2;
    void* unused[SBT_TABLE_SLOTS - 11];
} sbt_function_table;

/* Entry points. */
int sbtinit(sbt_error_record* error, sbt_item* input, sbt_item** output);

int sbtopen(sbt_error_record* error, char* name, unsigned long mode, size_t blockSize, sbt_item* object);
int sbtread(sbt_error_record* error, int handle, char* buffer);
int sbtwrite(sbt_error_record* error, int handle, char* buffer);
int sbtclose(sbt_error_record* error, int handle, unsigned long flags);
int sbtremove(sbt_error_record* error, char* name);
char* sbtinfo(sbt_error_record* error, char* name);

int sbtinit2(void* context, unsigned long flags, sbt_item* input, sbt_item** output);
int sbtbackup(void* context, unsigned long flags, char* name, sbt_item* object, uint64_t blockSize, uint64_t maxSize,
              unsigned int copy, unsigned int pool);
int sbtrestore(void* context, unsigned long flags, char* name, uint64_t blockSize);
int sbtwrite2(void* context, unsigned long flags, void* buffer);
int sbtread2(void* context, unsigned long flags, void* buffer);
int sbtclose2(void* context, unsigned long flags);
int sbtinfo2(void* context, unsigned long flags, char** names, sbt_item** output);
int sbtremove2(void* context, unsigned long flags, char** names);
int sbtcommand(void* context, unsigned long flags, char* command);
int sbterror(void* context, unsigned long flags, unsigned long* code, char** text, char** utf8Text);
int sbtend(void* context, unsigned long flags);

/* Start-up and clean-up of the library; both also run by themselves when
 * the library is loaded and unloaded. */
void __init_Lib(void);
void __fini_Lib(void);

#ifdef __cplusplus
}
#endif

#endif
