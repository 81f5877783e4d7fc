#include "Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>

void TDialogPrompts::Message(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QApplication::applicationDisplayName(), text);
}

void TDialogPrompts::Report(QWidget *parent, const QString &summary, const QString &details)
{
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), summary, QMessageBox::Ok,
                    parent);
    if (!details.isEmpty()) {
        box.setInformativeText(QApplication::translate("Prompts", "Show the details for the list of files."));
        box.setDetailedText(details);
    }
    box.exec();
}

bool TDialogPrompts::Question(QWidget *parent, const QString &text, bool defaultYes)
{
    return QMessageBox::question(parent, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 defaultYes ? QMessageBox::Yes : QMessageBox::No)
           == QMessageBox::Yes;
}

QString TDialogPrompts::OpenPicture(QWidget *parent, const QString &filter, const QString &folder)
{
    // Qt's own dialog, so a preview of the highlighted picture can sit beside
    // the file list.
    QFileDialog dialog(parent, QString(), folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);

    auto *preview = new QLabel(&dialog);
    preview->setFixedSize(160, 160);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString &path) {
        QImageReader reader(path);
        const QSize size = reader.size();
        if (size.isValid())
            reader.setScaledSize(size.scaled(preview->size(), Qt::KeepAspectRatio));
        const QImage picture = reader.read();
        preview->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
    });

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
