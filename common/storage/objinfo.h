#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <ostream>

// The object-info block that every stub carries as its object info: the
// file's attributes and the parameters its data was written with. It is a
// stored format, read by every release: little-endian, with the widths,
// offsets and padding below. Version 33 is written; 30 to 32 are still read
// (readObjInfo in vornobjectinfo.h converts them).
//
// Padding bytes carry no meaning; the system writes them as 0.
static_assert(std::endian::native == std::endian::little, "the stored block is little-endian");

// The file-attribute record: bytes 8 to 87 of a version-33 block.
struct FileAttributes {
    uint64_t fl_mode;
    uint64_t fl_uid;
    uint64_t fl_gid;
    int64_t fl_mtime;
    int64_t fl_ctime;
    int64_t fl_atime;
    uint64_t fl_dev;
    int64_t fl_size;
    int64_t dataOffset;
    uint8_t readToEOS;
    uint8_t devType;
    uint8_t devSubType;
    uint8_t pad[5];

    // "FileAttributes[fl_mode=..., ..., devSubType=<c>, ] ".
    std::ostream& printOn(std::ostream& stream) const;
};

// Version 33, 128 bytes.
struct ObjInfo {
    static constexpr int32_t kCurrentVersion = 33;

    int32_t version;
    uint8_t pad1[4];
    FileAttributes fileAttributes;
    int32_t store_type;
    int32_t imuxIndex;
    int32_t iRlCompression;
    int32_t iBlockSizeDisk;
    int32_t iBlockSizeBrevik;
    int32_t iNumMultiplex;
    int32_t iHeaderVersion;
    int32_t iHeaderLength;
    int32_t iFileNum;
    uint8_t pad2[4];

    std::ostream& printOn(std::ostream& stream) const;
};

// Versions 30 and 31, 112 bytes.
struct ObjInfo30 {
    int32_t version;
    uint8_t pad1[4];
    int32_t fl_mode;
    int32_t fl_uid;
    int32_t fl_gid;
    int32_t fl_mtime;
    int32_t fl_ctime;
    int32_t fl_atime;
    int32_t fl_dev;
    uint8_t pad2[4];
    int64_t fl_size;
    uint32_t fl_pad;
    uint8_t pad3[4];
    double size;
    uint8_t reserved[8];
    int32_t store_type;
    int32_t imuxIndex;
    int32_t iRlCompression;
    int32_t iBlockSizeDisk;
    int32_t iBlockSizeBrevik;
    int32_t iNumMultiplex;
    int32_t iHeaderVersion;
    int32_t iHeaderLength;
    int32_t iFileNum;
    uint8_t pad4[4];

    std::ostream& printOn(std::ostream& stream) const;
};

// Version 32, 136 bytes.
struct ObjInfo32 {
    int32_t version;
    uint8_t pad1[4];
    uint64_t fl_mode;
    uint64_t fl_uid;
    uint64_t fl_gid;
    int64_t fl_mtime;
    int64_t fl_ctime;
    int64_t fl_atime;
    uint64_t fl_dev;
    int64_t fl_size;
    uint32_t fl_pad;
    uint8_t pad2[4];
    double size;
    uint8_t reserved[8];
    int32_t store_type;
    int32_t imuxIndex;
    int32_t iRlCompression;
    int32_t iBlockSizeDisk;
    int32_t iBlockSizeBrevik;
    int32_t iNumMultiplex;
    int32_t iHeaderVersion;
    int32_t iHeaderLength;
    int32_t iFileNum;
    uint8_t pad3[4];

    std::ostream& printOn(std::ostream& stream) const;
};

std::ostream& operator<<(std::ostream& stream, const FileAttributes& attributes);
std::ostream& operator<<(std::ostream& stream, const ObjInfo& info);
std::ostream& operator<<(std::ostream& stream, const ObjInfo30& info);
std::ostream& operator<<(std::ostream& stream, const ObjInfo32& info);

static_assert(sizeof(FileAttributes) == 80);
static_assert(offsetof(FileAttributes, dataOffset) == 64);
static_assert(offsetof(FileAttributes, devSubType) == 74);
static_assert(sizeof(ObjInfo) == 128);
static_assert(offsetof(ObjInfo, fileAttributes) == 8);
static_assert(offsetof(ObjInfo, store_type) == 88);
static_assert(offsetof(ObjInfo, iFileNum) == 120);
static_assert(sizeof(ObjInfo30) == 112);
static_assert(offsetof(ObjInfo30, fl_size) == 40);
static_assert(offsetof(ObjInfo30, size) == 56);
static_assert(offsetof(ObjInfo30, store_type) == 72);
static_assert(offsetof(ObjInfo30, iFileNum) == 104);
static_assert(sizeof(ObjInfo32) == 136);
static_assert(offsetof(ObjInfo32, fl_pad) == 72);
static_assert(offsetof(ObjInfo32, size) == 80);
static_assert(offsetof(ObjInfo32, store_type) == 96);
static_assert(offsetof(ObjInfo32, iFileNum) == 128);
