// Qt and libzip reaching a file by its name.
#include <QDir>
#include <QImage>
#include <QPrinter>
#include <QString>

#include <zip.h>

void printed(QPrinter& printer, const QString& name) { printer.setOutputFileName(name); }
bool removed(const QString& name) { return QDir().remove(name); }
bool saved(const QImage& image, const QString& name) { return image.save(name); }
zip_t* zipped(const char* name) {
    int error = 0;
    return zip_open(name, ZIP_CREATE, &error);
}
