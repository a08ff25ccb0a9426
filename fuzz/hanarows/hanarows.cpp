// What hdbsql writes into its output file is read back row by row: the size
// rows, the backup-state table, identifier lists, data paths, ini layers, and
// the pipe names that SAP HANA hands over. Any bytes must give an answer or a
// library exception. The first byte picks the volume to look for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-lines.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/thread/qel-stacktracemark.h"
#include "common/dbcontrol/qel-hanactl.h"

using fuzzsupport::guarded;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int32_t volume = size > 0 ? static_cast<int32_t>(data[0] % 8) : 0;
    // Lines with their line ends, as the output file is read.
    const QEL_HanaCtl::Rows rows = fuzzsupport::linesOf(data, size);

    guarded([&] { (void)QEL_HanaCtl::countRows(rows); });
    guarded([&] { (void)QEL_HanaCtl::readProtectSize(rows, QEL_CString("statement")); });
    guarded([&] { (void)QEL_HanaCtl::readServiceSize(rows, false, QEL_CString(), volume); });
    guarded([&] { (void)QEL_HanaCtl::readServiceSize(rows, true, QEL_CString("HDB"), volume); });
    guarded([&] { (void)QEL_HanaCtl::readLastNumber(rows); });
    guarded([&] { (void)QEL_HanaCtl::readDiskPath(rows); });
    guarded([&] { (void)QEL_HanaCtl::readTexts(rows); });
    guarded([&] { (void)QEL_HanaCtl::readBackupState(rows); });
    guarded([&] {
        QEL_HanaCtl::DataPaths paths(47);
        QEL_HanaCtl::readDataPaths(rows, paths);
    });
    guarded([&] { (void)QEL_HanaCtl::readHanaParameter(rows); });
    for (const QEL_CString& row : rows) {
        guarded([&] { (void)QEL_HanaCtl::parseForServiceId(row); });
        guarded([&] { (void)QEL_HanaCtl::parseForStreamId(row); });
    }
    return 0;
}
