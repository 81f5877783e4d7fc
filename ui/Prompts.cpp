/*
 * Shows the user's messages, reports, yes-or-no questions and picture chooser as modal dialogs,
 * and opens folders in the desktop's file manager. Texts for the message boxes pass through
 * BoxedText first, so a long one cannot make a box outgrow the screen's room without limit. The
 * chooser is built in two steps: PictureDialogPlaces gathers the sidebar's folders,
 * MakePictureDialog assembles and sizes the dialog around them, and OpenPicture runs it and hands
 * back the chosen path. Nothing is kept between calls.
 */
#include "Prompts.h"

#include "LocalNames.h"
#include "Widgets.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

// Limits both the number of lines and their length. A `mostLines` of 0 keeps every line but still
// shortens long ones.
QString BoxedText(const QString &text, int mostLines)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (mostLines > 0 && lines.size() > mostLines) {
        lines = lines.mid(0, mostLines);
        // The ellipsis takes a line of its own beyond the limit: five lines with `mostLines` 3
        // come out as three lines and the ellipsis, four in all.
        lines << QString(QChar(0x2026));
    }
    for (QString &line : lines)
        line = Abridged(line, kLongestBoxLine);
    return lines.join(QLatin1Char('\n'));
}

void TDialogPrompts::Message(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QApplication::applicationDisplayName(), BoxedText(text, kMostBoxLines));
}

void TDialogPrompts::OpenFolder(QWidget *parent, const QString &folder)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        Message(parent, QApplication::translate("Prompts", "No file manager could open \"%1\".")
                            .arg(QDir::toNativeSeparators(folder)));
}

void TDialogPrompts::Report(QWidget *parent, const QString &summary, const QString &details, TReportTone tone)
{
    QMessageBox box(tone == TReportTone::Failures ? QMessageBox::Warning : QMessageBox::Information,
                    QApplication::applicationDisplayName(), BoxedText(summary, kMostBoxLines), QMessageBox::Ok,
                    parent);
    if (!details.isEmpty()) {
        box.setInformativeText(QApplication::translate("Prompts", "Show the details for the list of files."));
        // The details keep all their lines, since a list of files must not lose entries.
        box.setDetailedText(BoxedText(details, 0));
        // Enter closes the box, also once the details are shown: the button
        // that shows them (added as the box is shown) never takes Enter over.
        box.setDefaultButton(QMessageBox::Ok);
        // A zero timer fires only once exec() runs its event loop, when the added button exists.
        // With the box as context, the call cannot outlive the box it captures by reference.
        QTimer::singleShot(0, &box, [&box] {
            for (QPushButton *button : box.findChildren<QPushButton *>()) {
                if (box.buttonRole(button) != QMessageBox::AcceptRole)
                    button->setAutoDefault(false);
            }
        });
    }
    box.exec();
}

bool TDialogPrompts::Question(QWidget *parent, const QString &text, bool defaultYes)
{
    // Any result but Yes counts as a no, including closing the box without choosing.
    return QMessageBox::question(parent, QApplication::applicationDisplayName(), BoxedText(text, kMostBoxLines),
                                 QMessageBox::Yes | QMessageBox::No,
                                 defaultYes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

// The sidebar's order is the computer, home, pictures, desktop, then the user's volumes by path.
QList<QUrl> PictureDialogPlaces()
{
    QList<QUrl> places = {QUrl(QStringLiteral("file:"))}; // the computer: every volume
    QStringList folders = {QDir::homePath()};
    for (QStandardPaths::StandardLocation location :
         {QStandardPaths::PicturesLocation, QStandardPaths::DesktopLocation})
        folders << QStandardPaths::writableLocation(location);
    QStringList volumes;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // The root volume is left out because the computer entry already leads to it.
        if (volume.isValid() && volume.isReady() && volume.rootPath() != QLatin1String("/") &&
            IsUserVolume(volume.rootPath(), volume.fileSystemType()))
            volumes << volume.rootPath();
    }
    volumes.sort();
    folders << volumes;
    for (const QString &folder : folders) {
        // A standard location can be empty or name a folder that does not exist; neither gets an
        // entry.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        const QUrl url = QUrl::fromLocalFile(folder);
        // Two locations may resolve to the same folder, which is then listed once, at its first
        // place.
        if (!places.contains(url))
            places << url;
    }
    return places;
}

std::unique_ptr<QFileDialog> MakePictureDialog(QWidget *parent, const QString &filter, const QString &folder)
{
    // Qt's own dialog, so a preview of the highlighted picture can sit beside
    // the file list.
    auto dialog = std::make_unique<QFileDialog>(parent, QString(), folder, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setSidebarUrls(PictureDialogPlaces());

    auto *preview = new QLabel(dialog.get());
    preview->setFixedSize(160, 160);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    // The preview goes into a new column to the right of the existing ones and spans all rows.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(dialog.get(), &QFileDialog::currentChanged, preview, [preview](const QString &path) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // The size must be set before read(). Proportions are kept, so 4000 x 3000 becomes 160 x
        // 120, and a picture smaller than the label is enlarged.
        if (size.isValid())
            reader.setScaledSize(size.scaled(preview->size(), Qt::KeepAspectRatio));
        const QImage picture = reader.read();
        // An unreadable file or a folder clears the label, so the previous picture does not
        // linger.
        preview->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
    });

    // Wide enough for the names of the pictures where it opens (up to 60
    // characters), beside the places, the size, type and date columns and
    // the preview; as big as the screen allows at most.
    const QFontMetrics metrics(dialog->font());
    // The sample name sets a least width, which also serves an empty folder.
    int longest = metrics.horizontalAdvance(QStringLiteral("a-watermark-picture-name.png"));
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    // At most 1000 names are measured, to bound the work in a huge folder.
    for (qsizetype i = 0; i < std::min<qsizetype>(names.size(), 1000); ++i)
        longest = std::max(longest, metrics.horizontalAdvance(names[i]));
    longest = std::min(longest, metrics.averageCharWidth() * 60);
    const int em = metrics.averageCharWidth();
    QSize size(160 + longest + 60 + em * 44 + preview->width() + 60, metrics.height() * 28);
    size = size.expandedTo(dialog->sizeHint());
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // The screen's limit comes last so that it wins over the size hint: with 1920 x 1080
    // available, the dialog gets at most 1824 x 1026.
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() * 0.95);
    dialog->resize(size);

    // The detail view's columns after the name take the width of their title
    // or their widest entry; the name column takes the rest.
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        // Otherwise the last column would also stretch and take spare width from the name column.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    return dialog;
}

// Returns an empty string when the dialog is cancelled. The dialog is destroyed on return, even
// though it has a parent.
QString TDialogPrompts::OpenPicture(QWidget *parent, const QString &filter, const QString &folder)
{
    const std::unique_ptr<QFileDialog> dialog = MakePictureDialog(parent, filter, folder);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().first();
}
