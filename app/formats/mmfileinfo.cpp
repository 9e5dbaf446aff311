/*
 * Resets the settings of a multi-image file and exchanges the part they share with the reader's
 * MMFileInfoRecord.
 */
#include "formats/mmfileinfo.h"

// Not the same as a new object: bits, slot count and metadata size become 0 instead of 16, 10 and
// 1024, and the metadata tag is switched off.
void CMMFileInfo::Init() {
    strFileName.clear();
    iWidth = 0;
    iHeight = 0;
    iBits = 0;
    iSlotCount = 0;
    iMetaDataSize = 0;
    iFileType = TypeTif;
    iFlipLines = 0;
    iSwapRedBlue = 0;
    iOverwrite = 0;
    iWithMetaData = 0;
    iCheckFreeSpace = 1;
    iSizeLimitTif = kSizeLimitTif;
    llSizeLimitBigTif = kSizeLimitBigTif;
    iThreadPriority = THREAD_PRIORITY_NORMAL;
    iStreamOut = 1;
    iKeepPartial = 0;
}

MMFileInfoRecord CMMFileInfo::ToRecord() const {
    MMFileInfoRecord r;
    r.strFileName = strFileName;
    r.iWidth = iWidth;
    r.iHeight = iHeight;
    r.iBits = iBits;
    r.iMetaDataSize = iMetaDataSize;
    // The text is left empty, so passing this record back through FromRecord clears strText.
    r.iImageCount = 0;
    return r;
}

void CMMFileInfo::FromRecord(const MMFileInfoRecord& record) {
    strFileName = record.strFileName;
    strText = record.strText;
    iWidth = record.iWidth;
    iHeight = record.iHeight;
    iBits = record.iBits;
    iMetaDataSize = record.iMetaDataSize;
}
