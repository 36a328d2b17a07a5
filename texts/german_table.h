#pragma once
// The German wording as stored in german.txt: one text a line, its number, a
// tab, the wording. Read the same whatever the checkout did to line ends.

#include <QByteArray>
#include <QHash>
#include <QString>

// Number -> German wording. Comment lines ('#'), empty lines and lines without
// a number and a tab are skipped; "\r", "\n" and "\\" in a wording stand for
// a carriage return, a line feed and a backslash.
QHash<int, QString> parseGermanTable(const QByteArray &data);
