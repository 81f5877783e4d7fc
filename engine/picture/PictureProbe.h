#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <filesystem>

class QIODevice;

// What a picture's header says about the way the image tools must be driven to
// mark it well. Most photos need nothing of this and keep the usual parameter
// strings; the few that do are told apart here, from the header alone, in the
// same read that finds the EXIF orientation.
struct TPictureProbe
{
    enum class TFormat { Other, Jpeg, Png, Gif, WebP, Tiff, Ico, Heif, Tga, Bmp, Pnm };
    // Files that are no pictures but documents or drawings the tools would
    // render, told from their first bytes whatever their names: a drawing
    // can draw any other file of the user's into its copy, a document would
    // be handed to Ghostscript.
    enum class TDocument {
        None,
        Pdf,        // "%PDF-" in the first kilobyte
        PostScript, // "%!" after blanks or a printer job's header, or an EPS with a preview
        Svg,        // markup that holds an <svg> element
        Markup,     // other XML or HTML (MSL scripts among them)
        Mvg,        // ImageMagick's own drawing commands
    };

    // Files often kept beside photos that are no pictures the tools can
    // read, told from their first bytes: they are passed over, never handed
    // to the tools.
    enum class TNonPicture {
        None,
        Metadata,  // an XMP packet: what a photo program keeps of a photo beside it
        Video,     // a QuickTime or MP4 movie, an AVI, a Matroska or WebM video, an MPEG stream
        CameraRaw, // a camera's RAW file: Canon CR2 or CR3, Olympus ORF, Panasonic RW2, Fujifilm RAF, DNG
    };

    TFormat Format = TFormat::Other;
    TDocument Document = TDocument::None; // only for a Format of Other
    // Set only for a Format of Other, but for a CR2 or a DNG: TIFF files
    // inside, told apart by their header.
    TNonPicture NonPicture = TNonPicture::None;
    // The EXIF orientation (Orientation.h): 1 to 8. For a TGA picture, its origin
    // in the same numbers: 1 top-left, 2 top-right, 3 bottom-right and 4
    // bottom-left (the usual TGA layout), which the tools read as such an
    // orientation and keep the rows in stored order.
    int Orientation = 1;
    // More than one picture in the file: the frames of an animation (GIF,
    // WebP, an animated PNG, a HEIF or AVIF sequence) or the pages or sizes of
    // a document (TIFF, ICO).
    bool ManyFrames = false;
    // Four-channel colours: a CMYK or YCCK JPEG, a separated (CMYK) TIFF.
    bool Cmyk = false;
    // A TIFF of one bit per sample (fax pages, scans of text).
    bool Bilevel = false;
    // A TIFF of 64-bit samples, which the tools read but cannot write back
    // as they are unless they are floating-point numbers.
    bool WideSamples = false;
    // A TIFF of floating-point samples (an HDR photo, a map of heights): the
    // tools write them back as integers unless told otherwise.
    bool FloatSamples = false;
    // A TIFF placed on the earth (GeoTIFF): its samples are measurements.
    bool GeoReferenced = false;
    // The picture sits on a larger canvas or at an offset: a PNG oFFs chunk, a
    // TIFF position, a GIF picture smaller than its screen or moved on it.
    bool CanvasOffset = false;
    // An embedded ICC colour profile.
    bool ColourProfile = false;
    // That profile describes CMYK colours (JPEG, TIFF).
    bool CmykProfile = false;
    // That profile (JPEG, TIFF, PNG, HEIF) gives RGB numbers colours far from
    // sRGB's: linear light (a tone curve of gamma near 1, as ACEScg or a raw
    // developer's linear Rec.2020) or primaries that span well beyond sRGB's
    // (Rec.2020, ProPhoto). A mark made in sRGB blended into such numbers
    // shows visibly other colours. Adobe RGB and Display P3 do not count.
    bool WideRgbProfile = false;
    // The gamma of that profile's tone curve, from its value at one half
    // (1 for linear light, 2.2 or so for sRGB); 0 where it cannot be told. A
    // profile of look-up tables in place of tone curves and colourants
    // counts by the grey at one half and the primaries its table from
    // colours to the connection space gives (A2B0: lut8, lut16 or a version
    // 4 table), when it also has the table back (B2A0).
    double ProfileGamma = 0;
    // An animated WebP's frames: the time each is shown, in milliseconds,
    // in order (empty when the header walk does not reach the last one), and
    // how many times the animation plays (0: for ever).
    QList<quint32> FrameDurations;
    quint32 WebPLoops = 0;
    // A PNG whose cICP chunk, or a HEIF or AVIF picture whose nclx colour box,
    // codes its colours for HDR screens: the PQ or HLG transfer function,
    // which the tools neither know nor write back.
    bool HdrTransfer = false;
    // A PNG's cICP chunk as it stands (its four numbers: primaries, transfer
    // function, matrix, full range); empty where there is none.
    QByteArray PngCoding;
    // A HEIF or AVIF picture whose nclx colour box codes its colours in linear
    // light or in primaries far beyond sRGB's (Rec.2020's, the CIE's XYZ):
    // numbers the tools take for sRGB ones.
    bool WideCoding = false;
    // A HEIF or AVIF picture's ICC profile (its first colour box of one), as
    // it stands, where it is an RGB profile whose tone curve and primaries
    // were read (as for WideRgbProfile) and are not sRGB's: Display P3, as
    // phones write, Adobe RGB, Rec.2020 ... The tools neither read such a
    // profile from the file nor write it into the copy. Empty otherwise.
    QByteArray HeifProfile;
    // A progressive JPEG (written back as a baseline one).
    bool Progressive = false;
    // A PNG eXIf chunk (the tools drop it).
    bool PngExif = false;
    // The picture's size as stored (before any orientation is applied), and
    // its colour channels; 0 where the header does not say. For an animation
    // or a document, the first picture's (GIF: the screen's). A TGA picture
    // of grey and alpha in 16 bits counts 2 channels.
    quint32 Width = 0;
    quint32 Height = 0;
    int Components = 0;

    quint64 Pixels() const { return quint64(Width) * Height; }
    // A GIF with a transparent colour (in the blocks up to its second picture).
    bool GifTransparency = false;

    bool IsAnimation() const
    {
        return ManyFrames && (Format == TFormat::Gif || Format == TFormat::WebP || Format == TFormat::Png ||
                              Format == TFormat::Heif);
    }
};

// How a file's name stands to the format its content shows, as the tools
// see the name: they read a file by the coder its first bytes name, but
// write the copy by the coder the output's extension names.
enum class TNameFit {
    // An extension the tools write this format under (".jpg" for a JPEG);
    // also every name of a file whose format the probe does not tell
    // (Other) or tells by a guess (TGA), the tools' own rules then holding.
    Own,
    // No extension the tools see, another spelling of this format's
    // (".jfif"), or the extension of another kind of picture the program
    // marks (a WebP saved as ".jpg"): the copy is written in the file's own
    // format, the tools told so (ToolFormatName).
    Kept,
    // Any other extension (".launch", ".show", ".ai", ".bak"): the name says
    // the file is something its content is not, and the tools would take
    // the name for a format of theirs or a program to start.
    Foreign,
};

// The fit of the name `name` (a file name or path; its extension counts,
// in any letter case, when it holds only ASCII letters and digits, as
// PlainSuffix hands it to the tools) for a file whose header gave `probe`.
TNameFit NameFitFor(const TPictureProbe &probe, const QString &name);

// Whether `suffix` (an extension without its dot, in any letter case) is
// one a picture the program marks is named with: ".jpg", ".jfif", ".tif",
// ".pgm" and the like.
bool IsPictureExtension(const QString &suffix);

// The tools' name of a format for writing it whatever the output's name
// ("JPEG", "PNG" ...); empty for Other and TGA.
QString ToolFormatName(TPictureProbe::TFormat format);

// The format's usual name in a sentence ("JPEG", "WebP", "TIFF" ...) and its
// usual extension ("jpg"); empty for Other.
QString FormatWord(TPictureProbe::TFormat format);
QString UsualExtension(TPictureProbe::TFormat format);

// Reads the header of a random-access device open for reading, positioned
// anywhere. Any bytes give an answer: what cannot be read or makes no sense
// counts as absent. No more than a bounded amount is read, however large or
// odd the file, and an ordinary photo costs a handful of reads.
TPictureProbe ProbePicture(QIODevice &device);

// What the header of the picture at `path` says: orientation, frames,
// colours. The file is opened as OpenForHeaderRead opens it.
TPictureProbe ProbeFileAt(const std::filesystem::path &path);

// A test's stand-in for a disk that stops answering: when set, it is called
// with the path on the reading thread before each header read ProbeFileAt
// makes, and the read waits until it returns. Never set by the program.
using THeaderReadHook = void (*)(const std::filesystem::path &path);
void SetHeaderReadHook(THeaderReadHook hook);
