/*
 * Builds the tool name and parameter string for a routed file, and supplies the colour profiles
 * handed to the tools. ToolCommandFor only composes text and starts nothing. Both profile
 * functions answer with an empty path when there is none to hand over, so callers must test for
 * that.
 */
#include "ToolCommand.h"

#include "CommandForm.h"
#include "CommandLine.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QFile>

QString ToolSrgbProfile(const QString &toolFolder)
{
    const QString profile = SrgbProfileIn(toolFolder);
    return ToolMisreadsPath(profile) || ToolCutsPath(profile) ? QString() : profile;
}

QString WritePhotoProfile(const TFilePath &folder, const QString &name, const QByteArray &icc, QString *error)
{
    const TFilePath path = folder.Child(name);
    QFile file(path.Disk());
    // A file of that name already there is neither written over nor followed.
    const bool made = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    // The flush is part of the test because QFile buffers writes: a full disk may show only then.
    if (made && file.write(icc) == icc.size() && file.flush())
        return path.ForTool();
    *error = QCoreApplication::translate("Batch", "could not write the photo's colour profile for the "
                                                  "image tools: %1")
                 .arg(file.errorString());
    // Only a file made here is removed; one that already held the name stays. The error text is
    // taken first, since close and remove reset it.
    if (made) {
        file.close();
        file.remove();
    }
    return {};
}

TToolCommand ToolCommandFor(const TFileRoute &route, const TWatermarkJob &job, const PositionWord &word,
                            const QString &picture, const QString &source, const QString &output)
{
    TToolCommand command;
    command.ToolName =
        ToolFileName(UsesComposite(route.Form, route.Kind) ? kCompositeBaseName : kConvertBaseName);
    switch (route.Kind) {
    case TWatermarkKind::Image:
        command.Parameters = PictureParametersIn(route.Form, job, word, picture, source, output, route.Fit);
        break;
    // A text mark has no picture file, so `picture` is ignored here.
    case TWatermarkKind::Text:
        command.Parameters = TextParametersIn(route.Form, job, word, source, output, route.Fit);
        break;
    }
    return command;
}
