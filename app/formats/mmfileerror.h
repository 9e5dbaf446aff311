// Error numbers of the multi-image file classes (writer, output files and
// reader) and their texts. 0 is success.
#pragma once

#include <cstdint>

enum MMFileError : std::int32_t {
    MMFILE_OK = 0,
    MMFILE_CANNOT_OPEN = 1,
    MMFILE_EXISTS = 2,
    MMFILE_CANNOT_CLOSE = 3,
    MMFILE_NO_EVENT = 4,
    MMFILE_ALLOCATION = 5,
    MMFILE_EMPTY = 6,
    MMFILE_NOT_FOUND = 7,
    MMFILE_COMPRESSION = 8,
    MMFILE_INVALID_FILE = 9,
    MMFILE_BITCOUNT = 11,
    MMFILE_UNKNOWN_FORMAT = 12,
    MMFILE_BIG_ENDIAN = 13,   // a TIFF file in Motorola byte order ("MM")
    MMFILE_STRIP_ORDER = 14,  // image strips not stored one after the other
    MMFILE_NOT_OPEN = 21,
    MMFILE_DISC_FULL = 22,
    MMFILE_BUFFER_FULL = 23,
    MMFILE_WAIT_FAILED = 24,
    MMFILE_INFO_SIZE = 25,
    MMFILE_WRITE = 26,
    MMFILE_READ = 27,
    MMFILE_END_OF_FILE = 28,
    MMFILE_BEGIN_OF_FILE = 29,
    MMFILE_INDEX = 30,
    MMFILE_IMAGE_BUFFER = 31,
    MMFILE_INFO_BUFFER = 32,
    MMFILE_MEMORY = 33,
    MMFILE_OVERRUN = 34,
    MMFILE_INTERNAL = 41,
    MMFILE_NOT_IMPLEMENTED = 42,
};

// The text of an error number; "Unknown Error!" for numbers without one.
const char* MMFileErrorText(std::uint32_t error);
