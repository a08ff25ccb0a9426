#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// The result lines that the SAP tools read from trevle: a keyword beginning
// with "#", then fields separated by blanks, each line carrying its own line
// ends (the log writers add none). Every line that the data mover's
// handlers, the front end and the daemon write is built here, so the
// writers cannot drift apart; a peer parses these texts byte for byte. The
// daemon's lines of a backup or restore (saved(), error(), restored(),
// notFoundWithBlankLine()) reach the client as log records, which its log
// handler writes unchanged.
//
// The default log writes a line unchanged, or with the local date, the time
// and one blank in front while its time-stamp switch is on; the forms that
// begin with a line end then carry the stamp alone on the empty line.
//
// Threading: the builders are pure functions; the write functions go through
// the default log, which any thread may use.
class QEL_ResultLines {
public:
    // How a line reaches the default log.
    enum class Entry { LOG, INFO, ERROR };

    // "#SOFTWAREID" with the product and version (HANA mode, at start-up).
    static QEL_CString softwareId();
    // NL "#SAVED" SP bid SP file NL: DE*Vured and RMAN incremental backups.
    static QEL_CString saved(const QEL_CString& backupId, const QEL_CString& file);
    // NL "#SAVED" SP bid SP Q(file) SP bytes NL: HANA backups.
    static QEL_CString savedHana(const QEL_CString& backupId, const QEL_CString& file, uint64_t bytes);
    // NL "#ERROR" SP file NL: a failed file, an RMAN incremental backup.
    static QEL_CString error(const QEL_CString& file);
    // "#ERROR" SP file NL: an RMAN incremental restore.
    static QEL_CString errorWithoutBlankLine(const QEL_CString& file);
    // "#ERROR" SP SP D(bid) SP D(file) NL: a HANA deletion.
    static QEL_CString errorHanaDelete(const QEL_CString& backupId, const QEL_CString& file);
    // NL "#RESTORED" SP bid SP file NL; in HANA mode Q(file).
    static QEL_CString restored(const QEL_CString& backupId, const QEL_CString& file, bool hana);
    // "#RESTORED" SP tag SP name NL: an RMAN incremental restore.
    static QEL_CString restoredIncremental(const QEL_CString& tag, const QEL_CString& name);
    // "#NOTFOUND" SP file NL: restore, inquiry of case 3.
    static QEL_CString notFound(const QEL_CString& file);
    // NL "#NOTFOUND" SP file NL: the daemon's line of a restore, which
    // begins with a line end as its "#RESTORED" and "#ERROR" lines do.
    static QEL_CString notFoundWithBlankLine(const QEL_CString& file);
    // "#NOTFOUND" SP bid SP Q(file) NL: a HANA inquiry naming a backup id.
    static QEL_CString notFoundHana(const QEL_CString& backupId, const QEL_CString& file);
    // "#NOTFOUND" SP bid NL: a DE*Vured deletion.
    static QEL_CString notFoundDelete(const QEL_CString& backupId);
    // "#NOTFOUND" SP SP D(bid) SP D(file) NL: a HANA deletion.
    static QEL_CString notFoundDeleteHana(const QEL_CString& backupId, const QEL_CString& file);
    // "#BACKUP" SP bid NL: inquiry of case 1, DE*Vured mode.
    static QEL_CString backup(const QEL_CString& backupId);
    // "#BACKUP" SP bid SP file NL; in HANA mode Q(file).
    static QEL_CString backupFile(const QEL_CString& backupId, const QEL_CString& file, bool hana);
    // "#BACKUP" SP bid SP generation NL, or with " level" and the level
    // behind the generation when the level is 0 or more.
    static QEL_CString backupGeneration(const QEL_CString& backupId, int64_t generation, int32_t level);
    // "#BACKUP" SP bid SP file TAB detail NL (detail: "unknown", a date,
    // "unlimited", or the controlling product's text).
    static QEL_CString backupDetail(const QEL_CString& backupId, const QEL_CString& file, const QEL_CString& detail);
    // "#DELETED" / "#NOTDELETED" SP D(bid) SP D(file) NL: HANA deletions.
    static QEL_CString deleted(const QEL_CString& backupId, const QEL_CString& file);
    static QEL_CString notDeleted(const QEL_CString& backupId, const QEL_CString& file);

    // Hands the line to the default log as a message without number.
    static void write(const QEL_CString& line, Entry entry);
};
