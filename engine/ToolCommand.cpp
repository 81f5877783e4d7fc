#include "ToolCommand.h"

#include "CommandForm.h"
#include "LocalNames.h"
#include "ToolPaths.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

TPictureProbe ProbeFileAt(const std::filesystem::path &path)
{
#ifdef Q_OS_WIN
    return ProbePicture(FromFileSystemPath(path));
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return ProbePicture(file);
#endif
}

QString PlainSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const QChar c : suffix) {
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return {};
    }
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

QString ToolSrgbProfile(const QString &toolFolder)
{
    const QString profile = SrgbProfileIn(toolFolder);
    return ToolMisreadsPath(profile) ? QString() : profile;
}

TToolCommand ToolCommandFor(const TFileRoute &route, const TWatermarkJob &job, const PositionWord &word,
                            const QString &picture, const QString &source, const QString &output)
{
    TToolCommand command;
    const TWatermarkKind kind = route.Image ? TWatermarkKind::Image : TWatermarkKind::Text;
    command.ToolName = ToolFileName(UsesComposite(route.Form, kind) ? kCompositeBaseName : kConvertBaseName);
    command.Parameters = route.Image ? PictureParametersIn(route.Form, job, word, picture, source, output)
                                     : TextParametersIn(route.Form, job, word, source, output);
    return command;
}

void MakeStandIn(const std::filesystem::path &path, const std::filesystem::path &standIn, std::error_code &failed)
{
    failed.clear();
#ifdef Q_OS_WIN
    std::filesystem::create_hard_link(path, standIn, failed);
    if (failed)
        std::filesystem::copy_file(path, standIn, failed);
#else
    std::filesystem::create_symlink(std::filesystem::absolute(path, failed), standIn, failed);
#endif
}
