#include "Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

void TDialogPrompts::Message(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QApplication::applicationDisplayName(), text);
}

bool TDialogPrompts::Question(QWidget *parent, const QString &text, bool defaultYes)
{
    return QMessageBox::question(parent, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 defaultYes ? QMessageBox::Yes : QMessageBox::No)
           == QMessageBox::Yes;
}

QString TDialogPrompts::OpenPicture(QWidget *parent, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}
