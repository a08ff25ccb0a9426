#include "common/storage/objinfo.h"

namespace {

// The bytes as the characters they are, as the stored form holds them.
char asChar(uint8_t value)
{
    return static_cast<char>(value);
}

template <class Info>
void printTail(std::ostream& stream, const Info& info)
{
    stream << ", "
           << "store_type=" << info.store_type << ", "
           << "imuxIndex=" << info.imuxIndex << ", "
           << "iRlCompression=" << info.iRlCompression << ", "
           << "iBlockSizeDisk=" << info.iBlockSizeDisk << ", "
           << "iBlockSizeBrevik=" << info.iBlockSizeBrevik << ", "
           << "iNumMultiplex=" << info.iNumMultiplex << ", "
           << "iHeaderVersion=" << info.iHeaderVersion << ", "
           << "iHeaderLength=" << info.iHeaderLength << ", "
           << "iFileNum=" << info.iFileNum << "] ";
}

template <class Info>
void printOldAttributes(std::ostream& stream, const Info& info)
{
    stream << "FileAttributes["
           << "fl_mode=" << info.fl_mode << ", "
           << "fl_uid=" << info.fl_uid << ", "
           << "fl_gid=" << info.fl_gid << ", "
           << "fl_mtime=" << info.fl_mtime << ", "
           << "fl_ctime=" << info.fl_ctime << ", "
           << "fl_atime=" << info.fl_atime << ", "
           << "fl_dev=" << info.fl_dev << ", "
           << "fl_size=" << static_cast<double>(info.fl_size) << ", "
           << "fl_pad=" << info.fl_pad << ", "
           << "size=" << info.size << ", "
           << "] ";
}

// Versions 30 to 32 keep the attributes inline rather than as a record.
template <class Info>
std::ostream& printOldInfo(std::ostream& stream, const Info& info)
{
    stream << "ObjInfo["
           << "version=" << info.version << ", ";
    printOldAttributes(stream, info);
    printTail(stream, info);
    return stream;
}

}  // namespace

std::ostream& FileAttributes::printOn(std::ostream& stream) const
{
    stream << "FileAttributes["
           << "fl_mode=" << fl_mode << ", "
           << "fl_uid=" << fl_uid << ", "
           << "fl_gid=" << fl_gid << ", "
           << "fl_mtime=" << fl_mtime << ", "
           << "fl_ctime=" << fl_ctime << ", "
           << "fl_atime=" << fl_atime << ", "
           << "fl_dev=" << fl_dev << ", "
           << "fl_size=" << static_cast<double>(fl_size) << ", "
           << "dataOffset=" << dataOffset << ", "
           << "readToEOS=" << asChar(readToEOS) << ", "
           << "devType=" << asChar(devType) << ", "
           << "devSubType=" << asChar(devSubType) << ", "
           << "] ";
    return stream;
}

std::ostream& ObjInfo::printOn(std::ostream& stream) const
{
    stream << "ObjInfo["
           << "version=" << version << ", ";
    fileAttributes.printOn(stream);
    printTail(stream, *this);
    return stream;
}

std::ostream& ObjInfo30::printOn(std::ostream& stream) const
{
    return printOldInfo(stream, *this);
}

std::ostream& ObjInfo32::printOn(std::ostream& stream) const
{
    return printOldInfo(stream, *this);
}

std::ostream& operator<<(std::ostream& stream, const FileAttributes& attributes)
{
    return attributes.printOn(stream);
}

std::ostream& operator<<(std::ostream& stream, const ObjInfo& info)
{
    return info.printOn(stream);
}

std::ostream& operator<<(std::ostream& stream, const ObjInfo30& info)
{
    return info.printOn(stream);
}

std::ostream& operator<<(std::ostream& stream, const ObjInfo32& info)
{
    return info.printOn(stream);
}
