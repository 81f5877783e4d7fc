/*
 * Turns command-line arguments into what the window should open. ReadStartOptions sorts options
 * from paths by their text alone, without asking the disk; ReadStartArguments then resolves paths
 * against the disk into one folder and the file names in it, or into a text saying why they are
 * refused. Neither shows anything or keeps state: the caller acts on the struct returned.
 */
#include "StartArguments.h"

#include "LocalNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("StartArguments", text);
}

QString Quoted(const QStringList &paths)
{
    QStringList quoted;
    for (const QString &path : paths)
        quoted << QLatin1Char('"') + Abridged(QDir::toNativeSeparators(path)) + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

} // namespace

TStartOptions ReadStartOptions(const QStringList &arguments, const QString &version)
{
    TStartOptions options;
    bool pathsOnly = false;
    for (const QString &argument : arguments) {
        // A lone "-" counts as a path, and after "--" everything does: "-- --help" yields the path
        // "--help".
        if (pathsOnly || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            options.Paths << argument;
        } else if (argument == QLatin1String("--")) {
            pathsOnly = true;
        } else if (argument == QLatin1String("--help")) {
            options.Action = TStartOptions::TAction::Help;
            options.Text =
                Tr("Usage: tessaly [FILE]...\n"
                   "  or:  tessaly FOLDER\n"
                   "Put a picture or a text watermark on many photos at once, in one window.\n"
                   "\n"
                   "Given files, the window opens with their folder as the origin and exactly those\n"
                   "files selected; given a folder, it opens with that folder as the origin.\n"
                   "The last configuration is offered at every start.\n"
                   "\n"
                   "      --help     display this help and exit\n"
                   "      --version  output version information and exit\n"
                   "\n"
                   "To run the same batch without a window, from a script: tessaly-cli --help\n"
                   "Full documentation: man tessaly\n");
            // The first help, version or unknown option decides and ends the reading; paths
            // gathered before it stay in Paths, but Action is no longer Window.
            return options;
        } else if (argument == QLatin1String("--version")) {
            options.Action = TStartOptions::TAction::Version;
            options.Text = QStringLiteral("tessaly %1\n").arg(version);
            return options;
        } else {
            options.Action = TStartOptions::TAction::Usage;
            options.Text = Tr("tessaly: unrecognized option '%1'\nTry 'tessaly --help' for more information.\n")
                               .arg(argument);
            return options;
        }
    }
    return options;
}

TStartRequest ReadStartArguments(const QStringList &arguments, const QString &currentFolder)
{
    TStartRequest request;
    if (arguments.isEmpty())
        return request;
    QStringList paths;
    for (const QString &argument : arguments) {
        // Some file managers hand over URLs even for %F.
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        // An absolute path ignores currentFolder. Cleaning folds "." and "..", so "../p/a.jpg"
        // from /home/q becomes /home/p/a.jpg, and the folders below can be compared as text.
        paths << QDir::cleanPath(QDir(currentFolder).absoluteFilePath(path));
    }

    // Only a lone folder is accepted; one given beside other paths fails the isFile test below and
    // is refused.
    if (paths.size() == 1 && QFileInfo(paths.first()).isDir()) {
        request.Folder = paths.first();
        return request;
    }
    QStringList notFiles;
    QStringList folders;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile()) {
            notFiles << path;
            // Going on after a bad path lets the message name them all.
            continue;
        }
        if (!folders.contains(info.absolutePath()))
            folders << info.absolutePath();
        request.Files << info.fileName();
    }
    if (!notFiles.isEmpty()) {
        // Drops the names gathered so far, so that a refusal carries nothing but its Problem.
        request = {};
        request.Problem = Tr("Tessaly opens one folder, or files of one folder. These are not files: %1.")
                              .arg(Quoted(notFiles));
        return request;
    }
    if (folders.size() > 1) {
        request = {};
        // The paths are filled in last, so a "%1" in a folder's name is not taken for a
        // placeholder.
        request.Problem =
            Tr("Tessaly opens the files of one folder at a time. The files given are in %1 folders: %2.")
                .arg(folders.size())
                .arg(Quoted(folders));
        return request;
    }
    // There is exactly one folder here: the arguments were not empty, and each path passed as a
    // file and so added its folder.
    request.Folder = folders.first();
    // "a.jpg" and "./a.jpg" both arrive as a.jpg; within one folder, equal names are the same
    // file.
    request.Files.removeDuplicates();
    return request;
}
