#pragma once

#include "common/messages/qel-productversion.h"
#include "library/base/qel-version.h"

// The daemon's own version, which every client's version is compared with
// when its connection starts, and the build named in the status report.
namespace QEL_DravikVersion {
inline constexpr const char* kVersionText = QEL_ProductVersion::kText;
inline constexpr const char* kBuild = QEL_ProductVersion::kBuild;
// "QEL_Dravik" 8.1.9.1; the caller owns it.
QEL_Version* create();
}  // namespace QEL_DravikVersion
