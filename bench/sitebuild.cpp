// Benchmark helper for bench/run-sitebuild.sh: makes a data location with
// properties and photographs, then builds the web site from the shipped
// design into an output folder.
//   bench_sitebuild make <location> <properties> <photos-per-property> <width> <height> <distinct>
//   bench_sitebuild build <location> <output> [html]
//     prints "milliseconds pages pictures-decoded files-written pages-made"
//     (VORN_PAGE_THREADS: threads for property pages, as TWebSiteGenerator::PageThreads;
//      VORN_LOOKAHEAD_THREADS: as TWebSiteGenerator::LookaheadThreads)
//   bench_sitebuild boxes <location>   (one "source box-w box-h" line per picture of the shipped boxes)
//   bench_sitebuild start   (starts and ends: what the process costs before any page)

#include "DbConnection.h"
#include "DtaModWebCategories.h"
#include "Globals.h"
#include "HTMLTemplates.h"
#include "PropertyDatabase.h"
#include "Transaction.h"
#include "WebArchive.h"
#include "WebDesign.h"
#include "WebSiteGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <jpeglib.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// The path is compiled in, so make and build read the database definitions and the web templates
// from the source tree at run time; the tree must still be in place when the benchmark runs.
QString sourceDir() { return QStringLiteral(VORN_SOURCE_DIR); }

// Opaque pixels as 0xAARRGGBB words, which little-endian memory holds as B, G, R, A.
std::vector<quint32> makePhoto(int width, int height, quint32 seed)
{
    // The picture depends on width, height and seed alone, so repeated runs get the same pixels.
    // The buffer has no padding: row y starts at word y * width, and saveJpeg relies on that
    // layout.
    std::vector<quint32> image(size_t(width) * size_t(height));
    // Unsigned arithmetic wraps modulo 2^32, which the generator needs. The multiplier spreads the
    // small seeds 1, 2, 3 far apart, so that their noise differs from the first pixel. The state
    // carries on from row to row.
    quint32 state = seed * 2654435761u + 17;
    for (int y = 0; y < height; ++y) {
        quint32* row = image.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Three high bits are taken because the low bits of such a generator repeat after
            // short periods. The result runs from -4 to 3 and keeps the smooth gradients from
            // compressing to almost nothing.
            const int noise = int((state >> 27) & 7) - 4;
            // Red rises from left to right and green from top to bottom. At x = 320 of a width of
            // 640, red is 40 + 80 = 120 plus noise. Red stays within 36 to 202 and green within 86
            // to 212.
            const int r = 40 + x * 160 / width + noise, g = 90 + y * 120 / height + noise;
            // Tiles of 97 by 61 pixels in every seventh diagonal get a flat blue of 60, which
            // gives hard edges; elsewhere blue falls from 180 towards 61. The seed shifts the
            // diagonals: with seed 1 the first is where the tile column and row add up to 6.
            const int b = (((x / 97) + (y / 61) + int(seed)) % 7 == 0) ? 60 : 180 - (x + y) * 120 / (width + height);
            row[x] = 0xFF000000u | quint32(std::clamp(r, 0, 255)) << 16 | quint32(std::clamp(g, 0, 255)) << 8
                | quint32(std::clamp(b, 0, 255));
        }
    }
    return image;
}

// Written with libjpeg-turbo as the program writes a JPEG (quality 90, no
// metadata), not through the picture code: the build timed here must not
// carry that code.
void saveJpeg(const QString& fileName, const std::vector<quint32>& pixels, int width, int height)
{
    FILE* out = std::fopen(QFile::encodeName(fileName).constData(), "wb");
    if (!out)
        throw std::runtime_error("cannot write a photograph");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler must be in place before jpeg_create_compress, which can already report
    // errors through it. The standard handler prints a message and ends the process, so libjpeg's
    // own errors do not arrive as exceptions.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    // Four bytes a pixel in B, G, R, A order match the words makePhoto builds, so rows go in
    // without conversion; the alpha byte is ignored. Both fields must be set before
    // jpeg_set_defaults, which chooses the file's colour space from them.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&cinfo);
    // Quality and DCT method come after jpeg_set_defaults, which would otherwise overwrite them.
    // TRUE keeps the quantisation tables within baseline JPEG.
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library advances next_scanline itself, so it serves as both row index and loop
        // condition. The cast is needed only because JSAMPROW is not const; the row is just read.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<quint32*>(pixels.data() + size_t(cinfo.next_scanline) * size_t(width)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Finishing writes the last buffered data but leaves the file open, so fclose must follow it.
    // The result of fclose is checked because a full disk may show only when stdio flushes.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (std::fclose(out) != 0)
        throw std::runtime_error("cannot write a photograph");
}

// The order matters: the database must exist before rows go in, the seed pictures before they are
// linked, and the categories file before its folder is zipped. With photos above 0, distinct must
// be at least 1, as it is the divisor that picks a seed.
void make(const QString& location, int properties, int photos, int w, int h, int distinct)
{
    const QString data = location + QStringLiteral("/Data");
    const QString images = data + QStringLiteral("/Property Images");
    QDir().mkpath(images);
    QDir().mkpath(location + QStringLiteral("/Print Templates"));
    CreatePropertyDatabase(data + QStringLiteral("/properties.sqlite"), sourceDir() + QStringLiteral("/system/Database Definitions"));
    const QString seeds = location + QStringLiteral("/seeds");
    QDir().mkpath(seeds);
    for (int i = 0; i < distinct; ++i) {
        saveJpeg(QStringLiteral("%1/seed%2.jpg").arg(seeds).arg(i), makePhoto(w, h, quint32(i + 1)), w, h);
    }
    DbConnection db(data + QStringLiteral("/properties.sqlite"));
    // One transaction for all the rows spares SQLite a commit, with its disk sync, for each
    // insert.
    Transaction t(db);
    int n = 0;
    for (int id = 1; id <= properties; ++id) {
        // Caption and price follow the ID (property 1 costs 100001), so no two properties have the
        // same text. The description holds a CR LF line break, which the hugo-content mode reduces
        // to LF.
        db.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Price, Description, MarketID, LocationID, "
                               "PropertyStatusID, NumBedrooms) VALUES (:ID, :C, :P, :D, 1, 1, 1, 3)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("C"), QStringLiteral("Property %1").arg(id)},
                 {QStringLiteral("P"), 100000 + id}, {QStringLiteral("D"), QStringLiteral("A family home.\r\nGarden.")}});
        // n is not reset for each property, so the seeds rotate across the whole location. With 2
        // photos each and 3 distinct seeds, property 1 gets seeds 0 and 1, and property 2 gets 2
        // and 0.
        for (int p = 1; p <= photos; ++p, ++n) {
            // Distinct file names, hard-linked to a few seed pictures to keep the disk small.
            const QString name = QStringLiteral("Property_%1_%2.jpg").arg(id).arg(p);
            const QString seed = QStringLiteral("%1/seed%2.jpg").arg(seeds).arg(n % distinct);
            // Where a hard link cannot be made, as on a file system without them, the picture is
            // copied. QFile::copy does not overwrite, so a picture already there under that name
            // stays.
            if (::link(QFile::encodeName(seed).constData(), QFile::encodeName(images + QLatin1Char('/') + name).constData()) != 0)
                QFile::copy(seed, images + QLatin1Char('/') + name);
            db.exec(QStringLiteral("INSERT INTO Images (PropertyID, SortID, ImageFileName, ImageCaption) VALUES (:ID, :S, :F, :C)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("S"), p}, {QStringLiteral("F"), name},
                     {QStringLiteral("C"), QStringLiteral("Photo %1").arg(p)}});
            // The first photo becomes the property's default picture, which the boxes mode treats
            // differently from the others. The ID is read straight after the image's insert,
            // before another insert can replace it.
            if (p == 1)
                db.exec(QStringLiteral("UPDATE Properties SET DefaultImageID = :I WHERE PropertyID = :ID"),
                        {{QStringLiteral("I"), db.lastInsertId()}, {QStringLiteral("ID"), id}});
        }
    }
    t.commit();
    // One category holding every property.
    const QString cats = location + QStringLiteral("/cats");
    QDir().mkpath(cats);
    {
        // The inner block makes the query and the connection object go out of scope before
        // removeDatabase, which needs the connection to be no longer in use.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cats"));
        c.setDatabaseName(cats + QStringLiteral("/WebCategories.sqlite"));
        c.open();
        QSqlQuery q(c);
        q.exec(QStringLiteral("CREATE TABLE WebCategories (ID VARCHAR(38) NOT NULL PRIMARY KEY, ParentID VARCHAR(38), "
                              "Name VARCHAR(50), SortID INTEGER, Introduction TEXT, Headline TEXT, Query TEXT, "
                              "QuerySettings BLOB, FileNamePrefix VARCHAR(50))"));
        q.exec(QStringLiteral("CREATE TABLE TableVersions (TableName VARCHAR(64) NOT NULL PRIMARY KEY, UserMajorVersion INTEGER)"));
        q.exec(QStringLiteral("INSERT INTO TableVersions VALUES ('WebCategories', 304)"));
        // The category stores a query, not a list of IDs, so the same row suits any number of
        // properties. ParentID is left NULL.
        q.exec(QStringLiteral("INSERT INTO WebCategories (ID, Name, SortID, Query, FileNamePrefix) VALUES "
                              "('{ALL}', 'All', 1, 'SELECT PropertyID FROM Properties ORDER BY PropertyID', 'all')"));
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cats"));
    // The database was closed above, so the archive takes in a finished file. The build mode reads
    // this archive as its categories file.
    ZipFolderTree(cats, location + QStringLiteral("/cats.vca"), 1, true);
}

// Used by the build mode before its timer starts, so loading the templates is not part of the
// printed time. The optional extras are switched off explicitly instead of being left to the
// design's defaults.
void setUpDesign(WebDesign& design, const QString& location)
{
    SetWebPublishingSystemFolder(sourceDir() + QStringLiteral("/system/System/Web Publishing"));
    SetWebDesignPaths(design, location + QStringLiteral("/design"));
    design.Options.WebDesignFileVersion = 700;   // the shipped templates are current
    design.Options.WebSearchAdd = false;
    design.Options.WebAddLinkToVornWebsite = false;
    for (int i = 0; i < WebNavigationCount; ++i)
        design.navigation(static_cast<TWebNavigationIndex>(i)).selected = false;
    LoadTemplates(design);
}

} // namespace

int main(int argc, char** argv)
{
    // Needed before any work with QSqlDatabase, whose drivers are plugins. Since it comes before
    // the start mode returns, that mode's time includes setting up Qt.
    QCoreApplication app(argc, argv);
    // The first entry is the program's name, so each size tested below is one more than the number
    // of words typed after it.
    const QStringList args = app.arguments();
    try {
        if (args.size() == 2 && args[1] == QLatin1String("start"))
            return 0;
        if (args.size() == 8 && args[1] == QLatin1String("make")) {
            make(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt(), args[7].toInt());
            return 0;
        }
        if (args.size() == 3 && args[1] == QLatin1String("boxes")) {
            // The box sizes are those a newly constructed WebDesign holds; setUpDesign is not
            // called here.
            WebDesign design;
            const TWebDesignOptions& o = design.Options;
            DbConnection db(args[2] + QStringLiteral("/Data/properties.sqlite"), DbConnection::Mode::ReadOnly);
            const QString images = args[2] + QStringLiteral("/Data/Property Images/");
            // The comparison yields 1 or 0, or NULL for a property with no default picture; toInt
            // makes NULL 0, so such pictures count as ordinary ones.
            db.forEachRow(QStringLiteral("SELECT I.ImageFileName, I.ImageID = P.DefaultImageID FROM Images I JOIN Properties P "
                                         "ON P.PropertyID = I.PropertyID ORDER BY I.PropertyID, I.SortID"),
                          {}, [&](const QVariantList& row) {
                              const QString file = images + row[0].toString();
                              const bool isDefault = row[1].toInt() != 0;
                              auto line = [&](int w, int h) {
                                  std::printf("%s\t%d\t%d\n", QFile::encodeName(file).constData(), w, h);
                              };
                              // A default picture needs three sizes and any other two, the full
                              // size included. A property with 3 photos therefore gives 3 + 2 + 2
                              // = 7 lines.
                              if (isDefault) {
                                  line(o.DefaultImageMaxWidth, o.DefaultImageMaxHeight);
                                  line(o.ThumbnailMaxWidth, o.ThumbnailMaxHeight);
                              } else {
                                  line(o.ImageMaxWidth, o.ImageMaxHeight);
                              }
                              line(o.FullSizeImageMaxWidth, o.FullSizeImageMaxHeight);
                          });
            return 0;
        }
        if (args.size() == 4 && args[1] == QLatin1String("hugo-content")) {
            // The same properties as hugo content: one file per property, in PropertyID order.
            DbConnection db(args[2] + QStringLiteral("/Data/properties.sqlite"), DbConnection::Mode::ReadOnly);
            // Captions are gathered in one pass, already in SortID order, to avoid a query for
            // each property. The lookup below uses value(), which gives an empty list for a
            // property without pictures.
            QMap<qint64, QStringList> captions;
            db.forEachRow(QStringLiteral("SELECT PropertyID, ImageCaption FROM Images ORDER BY PropertyID, SortID"), {},
                          [&](const QVariantList& row) { captions[row[0].toLongLong()] << row[1].toString(); });
            // Left joins keep a property whose status or location has no matching row; that field
            // is then empty.
            db.forEachRow(QStringLiteral("SELECT P.PropertyID, P.Caption, P.Price, S.PropertyStatus, L.Location, P.NumBedrooms, "
                                         "P.Description FROM Properties P "
                                         "LEFT JOIN PropertyStatuses S ON S.PropertyStatusID = P.PropertyStatusID "
                                         "LEFT JOIN Locations L ON L.LocationID = P.LocationID ORDER BY P.PropertyID"),
                          {}, [&](const QVariantList& row) {
                              const qint64 id = row[0].toLongLong();
                              // One arg(id) fills both places marked %2. Hugo sorts by weight, so
                              // using the ID as weight keeps its pages in PropertyID order.
                              QString text = QStringLiteral("---\ntitle: \"%1\"\nid: %2\nweight: %2\nprice: %3\nstatus: \"%4\"\n"
                                                            "location: \"%5\"\nbedrooms: %6\nimages:\n")
                                                 .arg(row[1].toString()).arg(id).arg(row[2].toLongLong())
                                                 .arg(row[3].toString(), row[4].toString()).arg(row[5].toLongLong());
                              for (const QString& caption : captions.value(id))
                                  text += QStringLiteral("  - caption: \"%1\"\n").arg(caption);
                              text += QStringLiteral("---\n") + row[6].toString().remove(QLatin1Char('\r')) + QLatin1Char('\n');
                              // The output folder must exist already, as QFile creates no folders.
                              // A failed open or write throws and ends the run with status 1.
                              QFile f(QStringLiteral("%1/property%2.md").arg(args[3]).arg(id));
                              if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
                                  throw std::runtime_error("cannot write hugo content");
                          });
            return 0;
        }
        if ((args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("build")) {
            const QString location = args[2];
            TDataModWebCategories categories;
            WebDesign design;
            setUpDesign(design, location);
            DbConnection db(location + QStringLiteral("/Data/properties.sqlite"), DbConnection::Mode::ReadOnly);
            TWebSiteGenerator generator(design, db, args[3]);
            // setUpDesign has already loaded the templates into this design.
            generator.LoadDesignTemplates = false;
            generator.CategoriesFileName = location + QStringLiteral("/cats.vca");
            generator.PropertyImagesFolder = location + QStringLiteral("/Data/Property Images/");
            // For comparing thread counts: VORN_PAGE_THREADS=1 makes every page on the build's thread.
            generator.PageThreads = qEnvironmentVariableIntValue("VORN_PAGE_THREADS");
            // VORN_LOOKAHEAD_THREADS=-1 asks every file of an unchanged rebuild on the build's thread.
            generator.LookaheadThreads = qEnvironmentVariableIntValue("VORN_LOOKAHEAD_THREADS");
            // Both thread settings are 0 when their variable is unset or not a number. The clock
            // starts only now, with the database open and the generator configured, so it covers
            // CreateWebsite alone.
            QElapsedTimer timer;
            timer.start();
            // Only the presence of the extra argument counts, not its text: any word there passes
            // true.
            generator.CreateWebsite(args.size() == 5);
            const qint64 ms = timer.elapsed();
            // Counted from one listing of the folder: name patterns and sorting would weigh on a build of nothing.
            int pages = 0;
            // Only the top level of the output folder is counted, and a folder that cannot be
            // opened gives 0 pages.
            if (DIR* dir = ::opendir(QFile::encodeName(args[3]).constData())) {
                while (const dirent* e = ::readdir(dir)) {
                    const size_t n = std::strlen(e->d_name);
                    // Some file systems report no entry type, so DT_UNKNOWN is judged by name
                    // alone. The length test comes before the subtraction, which would wrap for
                    // short names: "a.html" has 6 characters and is compared from index 1, while a
                    // bare ".html" is left out.
                    pages += (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) && n > 5
                        && std::strcmp(e->d_name + n - 5, ".html") == 0;
                }
                ::closedir(dir);
            }
            // The page count is what the folder now holds, including pages left by an earlier
            // build, whereas the other counts come from this generator.
            std::printf("%lld %d %d %d %d\n", static_cast<long long>(ms), pages, generator.DecodedPictureCount(),
                        generator.WrittenFileCount(), generator.MadePageCount());
            return 0;
        }
    } catch (const std::exception& e) {
        // Errors thrown in any mode end here with status 1; arguments that match no mode give
        // status 2, so a calling script can tell them apart.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_sitebuild make|build|boxes ...\n");
    return 2;
}
