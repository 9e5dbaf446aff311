/*
 * Maps the error numbers of the multi-image file classes to fixed English texts with a single
 * switch.
 */
#include "formats/mmfileerror.h"

// The case numbers are written out and must stay in step with the MMFileError enumerators. The
// results are string literals: they stay valid for the whole run, and the caller must not free or
// change them.
const char* MMFileErrorText(std::uint32_t error) {
    switch (error) {
    case 1: return "Cannot open file!";
    case 2: return "File allready exists!";
    case 3: return "Cannot close file!";
    case 4: return "Cannot create event handler!";
    case 5: return "Allocation Error!";
    case 6: return "File is empty!";
    case 7: return "File not found!";
    case 8: return "Unsupported compression format!";
    case 9: return "Invalid file!";
    case 11: return "No valid value for bitcount!";
    case 12: return "Unknown multi media format!";
    case 13: return "Big-endian (Motorola byte order) TIFF files are not supported!";
    case 14: return "The image strips of this file are not stored in order!";
    case 21: return "File is not open!";
    case 22: return "Disc is full!";
    case 23: return "Buffer is full!";
    case 24: return "Waiting was unsuccesfully!";
    case 25: return "Invalid info size!";
    case 26: return "Cannot write to file!";
    case 27: return "Cannote read from file";
    case 28: return "End of file!";
    case 29: return "Begin of File!";
    case 30: return "Invalid Index!";
    case 31: return "Image buffer to small";
    case 32: return "Info buffer to small";
    case 33: return "Memory Exception!";
    case 41: return "Internal error!";
    case 42: return "Function not implemented!";
    // A negative value arrives here as a large unsigned number. So does 0: success has no text,
    // and a caller should test for it first.
    default: return "Unknown Error!";
    }
}
