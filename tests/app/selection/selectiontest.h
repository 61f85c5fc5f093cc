/*
 * A test double for AddDataOpener that appends each line it is handed to a list in call order,
 * latches the change mark, and lends out its own image list by reference, so a test can inspect
 * them afterwards.
 */
#pragma once

#include "adddataopener.h"
#include "fileicons.h"

#include <modalanswers.h>

#include <QStringList>
#include <QtTest>

namespace selectiontest {

/// An opener that keeps the rows it is given.
class RecordingOpener : public AddDataOpener
{
public:
    struct Row
    {
        QString text;
        QString type;
        int image;
    };
    QList<Row> rows;
    bool changed = false;
    ImageList images = FileIcons::MakeDataLineImages();

    void AppendDataLine(const QString& text, const QString& typeLetter, int imageIndex) override
    {
        rows.append({text, typeLetter, imageIndex});
    }
    ImageList& DataLineImages() override { return images; }
    void MarkChanged() override { changed = true; }
};

} // namespace selectiontest
