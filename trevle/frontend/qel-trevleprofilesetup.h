#pragma once

#include <cstdint>

#include "common/profiles/qel-initmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-time.h"
#include "trevle/frontend/qel-trevlecommandline.h"

// Turns the -p file into the call's profile and derives from it and from
// the command line what the operation needs: the daemon's port and host,
// the volume program, the option overrides (-O, -S, -F), the backup-id
// checks (-P, -B), the trace file; and, once the init message exists, the
// storage-client paths (the profile's win over the environment's), the
// incremental switch and the two security settings.
//
// Threading: start-up code on the main thread.
class QEL_TrevleProfileSetup {
public:
    struct Result {
        QEL_CString portText;
        QEL_CString dravikHost;  // empty: loopback
        QEL_CString traceFile;
        QEL_CString fipsMode;
        bool tlsMax = false;
    };

    static bool isVolumeType(const QEL_WString& type);
    // A new profile of the call's kind: volume mode for the volume types.
    static QEL_OnlyPointer<QEL_TrevleProfile> createProfile(const QEL_TrevleCommandLine& call);

    // Reading, with -p only: parse (a volume type's file of sections
    // becomes a new profile), port, volume program, overrides and checks,
    // the HANA "#SOFTWAREID" line, tracing. Each failure is a QEL_Exception;
    // a failed profile check carries VQM1001E with the path.
    static void read(QEL_OnlyPointer<QEL_TrevleProfile>& profile, const QEL_TrevleCommandLine& call, int32_t argc,
                     const char* const* argv, bool hana, const QEL_Time& start, Result& result);
    // The volume profile built from a file of GLOBAL and CLIENT sections:
    // the CLIENT section (application type SAP_ORACLE) as its parent, the
    // section's storage-backup and version statements under the profile's
    // own names, and from the GLOBAL section TRACE, PLENK_DIR (its "logs"
    // and "shared" made), a trace file "client.<start>.trace" in the log
    // directory, VXC_FIPS_MODE, ENFORCE_TLSMAX and PLENKD. Both sections
    // and the result are checked; a failed check is raised as it stands.
    static QEL_OnlyPointer<QEL_TrevleProfile> convertSections(const QEL_CString& path, const QEL_Time& start);
    // The overrides and checks of reading, on a parsed profile.
    static void applyOverrides(QEL_TrevleProfile& profile, const QEL_TrevleCommandLine& call, const char* pArgument0);
    // The profile's own check; a failure gets VQM1001E with the path.
    static void check(QEL_TrevleProfile& profile, const QEL_WString& path);
    // The volume types' program: VENDOR_BIN, else "trevle_volume", made
    // absolute against the executable's directory; started in place of this
    // program (VENDOR_PROFILE replaces the word after each "-p"). Returns
    // only when there is no program to start; QEL_Exception VQM8369E when
    // the start fails.
    static void startVolumeProgram(QEL_TrevleProfile& profile, const QEL_TrevleCommandLine& call, int32_t argc,
                                   const char* const* argv);
    // The argument vector the volume program gets.
    static std::vector<QEL_CString> volumeArguments(const QEL_CString& path, const QEL_CString& vendorProfile,
                                                    int32_t argc, const char* const* argv);

    // After the init message exists, with or without -p: BRVI_DIR,
    // BRVI_CONFIG, BRVI_LOG of the profile into the message and the
    // environment; INCREMENTAL := NO for a backup without
    // VORN_BACKUP_CONTROLFILE; the FIPS mode and the TLS flag; with -p the
    // message takes the path and the profile.
    static void complete(QEL_InitMessage& message, QEL_OnlyPointer<QEL_TrevleProfile> profile,
                         const QEL_TrevleCommandLine& call, Result& result);
};
