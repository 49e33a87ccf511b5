#pragma once
// A string builder for texts made of thousands of fragments (SQL IN lists, export rows): the
// buffer grows by 1.3 at a time and is cut once at the end.
//   TFastAppendString s(2048); s.Append(...); ...; s.Finish(); use s.Text();
#include <QString>
#include <QStringView>

class TFastAppendString {
public:
    explicit TFastAppendString(qsizetype initialCapacity = 0);

    void Append(QStringView text);
    // Sets the buffer length; a shorter buffer cuts the text built so far.
    void SetCapacity(qsizetype capacity);
    // Cuts the buffer to the used length; afterwards Text() is the result.
    void Finish();

    // The buffer: before Finish its length is the capacity, after Finish it is the result.
    const QString& Text() const { return text_; }
    qsizetype Capacity() const { return text_.size(); }
    qsizetype Length() const { return used_; }

private:
    QString text_;
    qsizetype used_ = 0;
};
