#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The two ImageMagick programs live beside the program's own executable and
// nowhere else: no search path is consulted.

inline const QString kCompositeBaseName = QStringLiteral("composite");
inline const QString kConvertBaseName = QStringLiteral("convert");

// The sRGB colour profile kept beside the tools: CMYK pictures that carry a
// profile of their own are turned into sRGB through it.
inline const QString kSrgbProfileFileName = QStringLiteral("sRGB.icc");

// The tool's file name on this platform: the base name plus the platform's
// executable suffix ("composite.exe" on Windows, "composite" elsewhere).
QString ToolFileName(const QString &baseName);

// `folder`, the native separator, then `fileName`.
QString ToolPath(const QString &folder, const QString &fileName);

// File names (as ToolFileName gives them) of the tools missing from `folder`;
// empty when both are there.
QStringList MissingTools(const QString &folder);

// The path of the sRGB profile in `folder`, or an empty string when there is
// no readable file of that name there.
QString SrgbProfileIn(const QString &folder);

// The environment the tools run in: the program's own, plus the tool folder on
// ImageMagick's configure path so the type map kept there (which makes the font
// "Arial" resolve) is read. With `oneThread`, the tool keeps to one thread
// (MAGICK_THREAD_LIMIT), for runs side by side with others.
QProcessEnvironment ToolEnvironment(const QString &folder, bool oneThread = false);
