// An Oracle parameter file is read into a profile, looked at and written
// back: any bytes must give a profile or a library exception, and a profile
// that was read must save.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <algorithm>

#include "fuzz/driver/fuzz-catalogue.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-temporaryfile.h"
#include "library/thread/qel-stacktracemark.h"
#include "common/dbcontrol/qel-oracledatabaseprofile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QEL_TemporaryFile input;
    input.write(QEL_CString(reinterpret_cast<const char*>(data), size));
    input.close();
    // The first line names the instance whose own settings win.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string instance = text.substr(0, std::min<size_t>(text.find('\n'), 8));
    QEL_OracleDatabaseProfile profile(QEL_CString(instance.c_str()));
    try {
        QEL_OracleDatabaseProfile::Parser parser(input.getFileName());
        parser.parse(profile);
    } catch (const QEL_Exception&) {
        return 0;
    }
    try {
        (void)profile.getControlFiles();
        (void)profile.getArchiveDests();
        (void)profile.getOnlineLogDests();
        (void)profile.getDbName();
        (void)profile.isClusterDatabase();
    } catch (const QEL_Exception&) {
    }
    QEL_TemporaryFile output;
    output.close();
    QEL_File file(output.getFileName(), QEL_CString("w"));
    profile.saveProfile(file);
    profile.replaceSidAndDGnames(QEL_CString("ORCL"), QEL_CString("C1"));
    profile.saveProfile(file);
    return 0;
}
