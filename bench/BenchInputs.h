#pragma once

// The benchmark's own material, made fresh in a folder of its own: photographs
// of two sizes with varied content, a watermark picture with transparency, a
// folder of many small files of mixed types, and an empty folder.

#include <QSize>
#include <QString>

struct TBenchFolders
{
    QString Root;
    QString Small;  // the 2-megapixel photographs
    QString Large;  // the 12-megapixel photographs
    QString Web;    // the 640 x 480 photographs
    QString Chosen; // as many copies of one 640 x 480 photograph as the folder of many files holds
    QString Mark;   // the PNG watermark
    QString Many;   // the folder of many small files
    QString Empty;  // an empty folder
    QString Output; // where the batches write
    QString Start;  // the folder the window starts in (a few entries only)
};

TBenchFolders BenchFolders(const QString &root);

inline constexpr QSize kSmallPhoto(1732, 1155); // 2.0 megapixels, 3:2
inline constexpr QSize kLargePhoto(4000, 3000); // 12 megapixels, 4:3
inline constexpr QSize kWebPhoto(640, 480);

struct TInputCounts
{
    int PhotosPerSize = 24;
    int ManyFiles = 10000;
};

// Makes every folder and file; false with the reason when something could not
// be written.
bool MakeInputs(const TBenchFolders &folders, const TInputCounts &counts, QString *error);
