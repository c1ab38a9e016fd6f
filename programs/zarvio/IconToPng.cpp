// zarvio_icon_png OUTDIR: writes the embedded program icon as OUTDIR/zarvio-16.png, -32.png and
// -256.png for the desktop's icon theme. Run at build time; no display needed.
#include "resources/Bitmaps.h"

#include <QImage>
#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zarvio_icon_png OUTDIR\n");
        return 2;
    }
    for (int size : {16, 32, 256}) {
        const resources::ResourceFile file = resources::IconFile(size);
        QImage image;
        if (!file.data || !image.loadFromData(file.data, static_cast<int>(file.size))) {
            std::fprintf(stderr, "zarvio_icon_png: no %d-pixel icon\n", size);
            return 1;
        }
        const QString path =
            QStringLiteral("%1/zarvio-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (image.width() != size || !image.save(path, "PNG")) {
            std::fprintf(stderr, "zarvio_icon_png: cannot write %s\n",
                         path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
