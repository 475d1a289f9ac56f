#pragma once

#include <QString>
#include <QStringList>

// The open-file dialog's filter: pairs of a description and its patterns,
// all separated by "|", patterns separated by ";". The first entry is the
// one selected when the dialog opens.
inline const QString OpenDialogFilter = QStringLiteral(
    "All supported Files|*.avi;*.wmv;*.wma;*.mpg;*.mpeg|Windows Media Files|*.wmv;*.wma|AVI Files|*.avi|"
    "Mpeg Files|*.mpeg;*.mpg;*.dat");

// The filter as Qt's file dialog takes it: "Description (*.a *.b)" per
// entry, in order. A description without patterns (a trailing odd part)
// is dropped.
QStringList DialogNameFilters(const QString &filter);

// The open dialog's entries: the filter's own entries first, then "Video
// files" with the patterns of every video type the system knows, then
// "All files (*)". The playability test judges what is picked.
QStringList OpenDialogNameFilters();

// "Video files (*.3gp *.mkv …)": the file name patterns of the system's
// video types (QMimeDatabase), each once, in name order.
QString VideoFilesNameFilter();
