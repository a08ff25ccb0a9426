// The file layer the catalogue's connections open their database through:
// the system's default one, except that the write-ahead log's file can
// gather the frames of a durable commit and write them in one call when
// the commit syncs the log. SQLite writes each frame as two writes (its
// header, then its page), and a commit of one object is a dozen frames:
// two dozen calls that each took the file's locks and touched its times,
// on the road of every backup stream before its reply.
//
// The log gathers only while its connection says so (setGathering), for a
// commit that syncs the log: every gathered byte is then written before the
// sync returns, and so before the shared index (kept beside the database
// file, not through the log's) names the new frames to any reader. A commit
// that does not sync must not gather: nothing on the log's file would come
// between its frames and their naming. Any other use of the log's file (a
// read, its size, a truncation, its close) writes what is gathered first; a
// write that fails there is answered to the call that found it, and to
// every call after, until gathering is turned off at the commit's end.
//
// Files other than the log, and logs that never gather, pass straight to
// the default file layer.
#ifndef BRV_LOGVFS_H
#define BRV_LOGVFS_H

struct sqlite3_file;

class BRV_LogVfs {
public:
    // The name to open a connection with; the file layer is registered
    // (not as the default) at the first call. Null (the default layer)
    // while the process has made a layer other than SQLite's own its default.
    static const char* name();
    // Lets file, when it is a log opened through this layer, gather its
    // writes or not; false when it is not one. Turning gathering off
    // writes what was gathered, answering a failure as an SQLite code.
    static bool setGathering(sqlite3_file* file, bool on, int* rc = nullptr);
};

#endif
