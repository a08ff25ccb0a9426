#pragma once

// The product's version and build, as every banner, the daemon's version
// check and the performance records show them. One place, so that a new
// level changes them all.
namespace QEL_ProductVersion {
inline constexpr int kVersion = 8;
inline constexpr int kRelease = 1;
inline constexpr int kLevel = 9;
inline constexpr int kSublevel = 1;
// kVersion.kRelease.kLevel.kSublevel as text.
inline constexpr const char* kText = "8.1.9.1";
inline constexpr const char* kBuild = "759A";
inline constexpr const char* kBuildDate = "Mar 24 2020";
inline constexpr const char* kPlatform = "Linux x86_64";
}  // namespace QEL_ProductVersion
