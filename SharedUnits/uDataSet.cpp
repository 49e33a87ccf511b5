/*
 * An in-memory data set with a cursor, an edit buffer and observers. Every row is a packed block
 * of value bytes in RowStore: numbers as decimal text, dates as "yyyy-MM-dd", and text as UTF-8 or
 * ANSI bytes as UnicodeText chooses. Fields hold no values: each read goes through the data set,
 * which parses the bytes on demand. In edit or insert state, reads and writes use the buffer
 * buf_/bufNull_, and Post turns the buffer into a new block. Bookmarks are slot numbers that
 * survive inserts and deletes of other records. Notify sends changes to observers, folded into one
 * reset while controls are disabled.
 */
#include "uDataSet.h"

#include "uAnsiCodePage.h"
#include "uSharedConstants.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace uDataSet_detail {

// The high bit of an end offset marks a NULL cell, while the low bits still carry the running end,
// so the next cell's start can always be read from its left neighbour.
constexpr uint32_t NullBit = 0x80000000u;
// Blocks are cut from 1 MiB chunks; a block larger than that gets a chunk of its own.
constexpr size_t ChunkSize = 1u << 20;

// Rows as blocks: uint32 end offsets (NullBit for NULL), then the value bytes. Blocks are
// packed into chunks; a changed row gets a new block (the old one stays until close).
class RowStore {
public:
    explicit RowStore(int columns) : cols(columns) {}

    int cols;
    std::vector<std::unique_ptr<char[]>> chunks;
    size_t chunkUsed = 0;
    size_t chunkCap = 0;
    qint64 chunkBytes = 0;
    // A slot index is the bookmark of its record; slots are never reused or moved while the store
    // lives, so a bookmark stays meaningful after other records are inserted or deleted.
    std::vector<const char*> blocks;     // slot (bookmark) -> block; nullptr once deleted
    std::vector<uint32_t> order;        // record index -> slot
    // The inverse of order, rebuilt by BuildSlotPositions whenever posDirty is set; deleted slots
    // hold UINT32_MAX.
    mutable std::vector<uint32_t> pos;  // slot -> record index (built on demand)
    mutable bool posDirty = true;

    char* Alloc(size_t n)
    {
        // Rounds the size up to a multiple of 4, so the uint32 offsets at the head of every block
        // stay aligned: 13 bytes take 16. When the chunk has no room, the rest of it stays unused
        // and a new chunk is started.
        n = (n + 3) & ~size_t(3);
        if (chunkUsed + n > chunkCap) {
            const size_t cap = std::max(ChunkSize, n);
            chunks.emplace_back(new char[cap]);
            chunkCap = cap;
            chunkUsed = 0;
            chunkBytes += qint64(cap);
        }
        char* p = chunks.back().get() + chunkUsed;
        chunkUsed += n;
        return p;
    }

    const char* Block(int index) const { return blocks[order[size_t(index)]]; }

    // The cell's start is the previous end with the NULL bit masked off. With ends {3, 3|NullBit,
    // 8}, column 0 is bytes 0..3, column 1 is NULL, and column 2 is bytes 3..8 (length 5), all
    // counted after the cols*4 bytes of offsets.
    static bool Cell(const char* block, int cols, int c, const char** data, qsizetype* length)
    {
        const auto* ends = reinterpret_cast<const uint32_t*>(block);
        const uint32_t e = ends[c];
        if (e & NullBit)
            return false;
        const uint32_t s = c ? (ends[c - 1] & ~NullBit) : 0;
        *data = block + sizeof(uint32_t) * size_t(cols) + s;
        *length = qsizetype(e - s);
        return true;
    }

    // Builds the same layout as LoadRow from an edit buffer; values and nulls must each hold cols
    // entries.
    const char* MakeBlock(const std::vector<QByteArray>& values, const std::vector<char>& nulls)
    {
        size_t total = sizeof(uint32_t) * size_t(cols);
        for (int c = 0; c < cols; ++c)
            if (!nulls[size_t(c)])
                total += size_t(values[size_t(c)].size());
        char* block = Alloc(total);
        auto* ends = reinterpret_cast<uint32_t*>(block);
        char* out = block + sizeof(uint32_t) * size_t(cols);
        uint32_t off = 0;
        for (int c = 0; c < cols; ++c) {
            if (nulls[size_t(c)]) {
                ends[c] = off | NullBit;
            } else {
                const QByteArray& v = values[size_t(c)];
                memcpy(out + off, v.constData(), size_t(v.size()));
                off += uint32_t(v.size());
                ends[c] = off;
            }
        }
        return block;
    }

    // Counts the whole capacity of every chunk and vector, not just the part in use.
    qint64 Bytes() const
    {
        return chunkBytes + qint64(blocks.capacity() * sizeof(const char*)) +
               qint64(order.capacity() * sizeof(uint32_t)) + qint64(pos.capacity() * sizeof(uint32_t));
    }
};

QString Msg(const char* key, const char* text)
{
    // A shared, possibly translated, message looked up by key, with the English text as the
    // fallback.
    return GetSharedStringConstant(QString::fromLatin1(key), QString::fromUtf8(text));
}

[[noreturn]] void Fail(const char* key, const char* text, const QString& arg)
{
    // The argument is put in only when the message has a %1, so a translation without the
    // placeholder still works.
    QString m = Msg(key, text);
    if (m.contains(QLatin1String("%1")))
        m = m.arg(arg);
    throw EDataSetError(m);
}

bool IsIntegerType(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc;
}

bool IsFloatType(TFieldType t)
{
    return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd;
}

bool IsBinaryType(TFieldType t)
{
    return t == ftBlob || t == ftBytes || t == ftVarBytes || t == ftGraphic || t == ftTypedBinary ||
           t == ftOraBlob;
}

// True when the text is digits only, with an optional sign (an integer of any size).
bool IsWholeNumberText(const char* d, qsizetype n)
{
    if (n > 0 && (*d == '-' || *d == '+')) { ++d; --n; }
    if (n == 0)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (d[i] < '0' || d[i] > '9')
            return false;
    return true;
}

bool ParseInt(const char* d, qsizetype n, qint64* out)
{
    // Leading spaces and one '+' are skipped, because from_chars accepts neither. Any trailing
    // character makes the first parse fail.
    while (n > 0 && *d == ' ') { ++d; --n; }
    if (n > 0 && *d == '+') { ++d; --n; }
    const auto r = std::from_chars(d, d + n, *out);
    if (r.ec == std::errc() && r.ptr == d + n)
        return true;
    // an integer beyond the signed 64-bit range has no value here (it never wraps round)
    if (IsWholeNumberText(d, n))
        return false;
    // "12.0" from a DECIMAL column and the like
    double v = 0;
    // "12.0" gives 12 and "12.7" gives 12, cut toward zero.
    const auto r2 = std::from_chars(d, d + n, v);
    if (r2.ec == std::errc() && r2.ptr == d + n) {
        // Only doubles from -2^63 up to, but not including, 2^63 fit into qint64.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
            return false;
        *out = qint64(v);
        return true;
    }
    return false;
}

// An unsigned 64-bit integer (BIGINT UNSIGNED) from its digits.
bool ParseUInt(const char* d, qsizetype n, quint64* out)
{
    while (n > 0 && *d == ' ') { ++d; --n; }
    if (n > 0 && *d == '+') { ++d; --n; }
    // Takes only digits, so a '-' makes this fail.
    const auto r = std::from_chars(d, d + n, *out);
    return r.ec == std::errc() && r.ptr == d + n;
}

bool ParseFloat(const char* d, qsizetype n, double* out)
{
    while (n > 0 && *d == ' ') { ++d; --n; }
    if (n > 0 && *d == '+') { ++d; --n; }
    // The decimal point is always '.', whatever the locale, and an exponent such as "1e3" is
    // accepted.
    const auto r = std::from_chars(d, d + n, *out);
    return r.ec == std::errc() && r.ptr == d + n;
}

int Digits(const char* d, int n)
{
    // Returns -1 on any non-digit, which makes the QDate or QTime built from it invalid.
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (d[i] < '0' || d[i] > '9')
            return -1;
        v = v * 10 + (d[i] - '0');
    }
    return v;
}

QDate ParseDate(const char* d, qsizetype n)
{
    // Reads only a leading "yyyy-MM-dd"; anything after the tenth character is ignored.
    // "0000-00-00" yields an invalid date, because month 0 is invalid.
    if (n < 10 || d[4] != '-' || d[7] != '-')
        return QDate();
    return QDate(Digits(d, 4), Digits(d + 5, 2), Digits(d + 8, 2));
}

QTime ParseTime(const char* d, qsizetype n)
{
    if (n < 8 || d[2] != ':' || d[5] != ':')
        return QTime();
    int ms = 0;
    // The fraction is scaled to milliseconds: ".5" gives 500 and ".123456" gives 123. A fraction
    // with a non-digit counts as 0.
    if (n > 9 && d[8] == '.') {
        const int k = int(std::min<qsizetype>(3, n - 9));
        ms = Digits(d + 9, k);
        for (int i = k; i < 3; ++i)
            ms *= 10;
    }
    return QTime(Digits(d, 2), Digits(d + 3, 2), Digits(d + 6, 2), ms < 0 ? 0 : ms);
}

QDateTime ParseDateTime(const char* d, qsizetype n)
{
    const QDate date = ParseDate(d, n);
    if (!date.isValid())
        return QDateTime();
    // The time is read from offset 11 only when the text has at least 19 characters; a missing or
    // unreadable time becomes midnight rather than an invalid value.
    const QTime time = n >= 19 ? ParseTime(d + 11, n - 11) : QTime(0, 0);
    return QDateTime(date, time.isValid() ? time : QTime(0, 0));
}

QByteArray FloatBytes(double v)
{
    // The shortest text that reads back as the same double: 0.1 gives "0.1", not
    // "0.10000000000000001".
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

bool LooksNumeric(const char* d, qsizetype n)
{
    if (n == 0)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = d[i];
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            return false;
    }
    return true;
}

} // namespace uDataSet_detail

// =======================================================================================
// TField

TField::TField(const QString& name, TFieldType type, int size) : FieldName(name), DataType(type), Size(size) {}
TField::~TField() = default;

// Returns a new field owned by the caller, or nullptr for any type outside this list, such as
// ftAutoInc or ftBCD.
TField* NewFieldOfType(const QString& name, TFieldType type, int size)
{
    switch (type) {
    case ftString: case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftFloat:
    case ftCurrency: case ftDate: case ftTime: case ftDateTime: case ftBytes: case ftBlob:
    case ftMemo: case ftWideString: case ftLargeint: case ftWideMemo:
        return new TField(name, type, size);
    default:
        return nullptr;
    }
}

int TField::Index() const
{
    // A field with no data set, or one no longer among its fields, gives -1.
    if (!dataSet_)
        return -1;
    for (int i = 0; i < dataSet_->FieldCount(); ++i)
        if (dataSet_->Fields(i) == this)
            return i;
    return -1;
}

bool TField::IsBlob() const
{
    return DataType == ftBlob || DataType == ftMemo || DataType == ftWideMemo || DataType == ftGraphic ||
           DataType == ftFmtMemo;
}

bool TField::IsText() const
{
    return DataType == ftString || DataType == ftWideString || DataType == ftMemo || DataType == ftWideMemo ||
           DataType == ftFixedChar || DataType == ftFixedWideChar || DataType == ftFmtMemo;
}

bool TField::GetData(const char** data, qsizetype* length) const
{
    // Every reader goes through CurrentData, so while editing it sees the buffer and not the
    // stored row.
    if (!dataSet_)
        return false;
    return dataSet_->CurrentData(this, data, length);
}

bool TField::IsNull() const
{
    const char* d;
    qsizetype n;
    // True also for an unbound field and when there is no current record.
    return !GetData(&d, &n);
}

QByteArray TField::AsBytes() const
{
    const char* d;
    qsizetype n;
    if (!GetData(&d, &n))
        return QByteArray();
    return QByteArray(d, n);
}

QString TField::AsString() const
{
    const char* d;
    qsizetype n;
    if (!GetData(&d, &n))
        return QString();
    // Booleans read as "True" or "False". Floats are written again in shortest form, so a stored
    // "12.50" reads "12.5". Text a float field cannot parse comes back decoded as it is.
    if (DataType == ftBoolean)
        return AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    if (uDataSet_detail::IsFloatType(DataType)) {
        double v;
        if (uDataSet_detail::ParseFloat(d, n, &v))
            return QString::number(v, 'g', QLocale::FloatingPointShortest);
    }
    return dataSet_->DecodeText(d, n);
}

qint64 TField::AsLargeInt() const
{
    const char* d;
    qsizetype n;
    // NULL reads as 0, while text that is no integer, such as "abc", throws EConvertError.
    if (!GetData(&d, &n))
        return 0;
    if (DataType == ftBoolean)
        return AsBoolean() ? 1 : 0;
    qint64 v = 0;
    if (!uDataSet_detail::ParseInt(d, n, &v))
        throw EConvertError(uDataSet_detail::Msg("cvNotValidInteger", "'%1' is not a valid integer value")
                                .arg(dataSet_->DecodeText(d, n)));
    return v;
}

double TField::AsFloat() const
{
    const char* d;
    qsizetype n;
    if (!GetData(&d, &n))
        return 0;
    double v = 0;
    if (!uDataSet_detail::ParseFloat(d, n, &v))
        throw EConvertError(uDataSet_detail::Msg("cvNotValidFloat", "'%1' is not a valid floating point value")
                                .arg(dataSet_->DecodeText(d, n)));
    return v;
}

bool TField::AsBoolean() const
{
    const char* d;
    qsizetype n;
    if (!GetData(&d, &n))
        return false;
    // "true" in any case, or any number other than zero, is true; "false", "0.0" and empty text
    // are false.
    if (n == 4 && strncasecmp(d, "true", 4) == 0)
        return true;
    double v = 0;
    return uDataSet_detail::ParseFloat(d, n, &v) && v != 0;
}

QDateTime TField::AsDateTime() const
{
    const char* d;
    qsizetype n;
    if (!GetData(&d, &n))
        return QDateTime();
    if (DataType == ftTime) {
        const QTime t = uDataSet_detail::ParseTime(d, n);
        // A time gets the day 1899-12-30, the same day ValueToBytes adds to a QTime.
        return t.isValid() ? QDateTime(QDate(1899, 12, 30), t) : QDateTime();
    }
    return uDataSet_detail::ParseDateTime(d, n);
}

QVariant TField::Value() const
{
    const char* d;
    qsizetype n;
    // NULL, an unbound field or no current record gives an invalid QVariant.
    if (!GetData(&d, &n))
        return QVariant();
    return dataSet_->ValueOf(this, d, n);
}

QVariant TField::OldValue() const
{
    // Reads the stored row, so during an edit it returns the value from before the edit; during an
    // insert there is none.
    if (!dataSet_)
        return QVariant();
    const char* d;
    qsizetype n;
    if (!dataSet_->OldData(column_, &d, &n))
        return QVariant();
    return dataSet_->ValueOf(this, d, n);
}

bool TField::Modified() const
{
    // Set per column by SetBufferData and cleared by StartEditBuffer, so it tells only about the
    // current edit.
    return dataSet_ && dataSet_->BufferModified(column_);
}

void TField::SetAsString(const QString& v)
{
    SetValue(QVariant(v));
}

void TField::SetAsLargeInt(qint64 v)
{
    SetValue(QVariant(v));
}

void TField::SetAsFloat(double v)
{
    SetValue(QVariant(v));
}

void TField::SetAsBoolean(bool v)
{
    SetValue(QVariant(v));
}

void TField::SetAsDateTime(const QDateTime& v)
{
    // An invalid date and time is stored as NULL.
    SetValue(v.isValid() ? QVariant(v) : QVariant());
}

void TField::SetAsBytes(const QByteArray& v)
{
    if (!dataSet_)
        return;
    dataSet_->SetFieldBytes(this, &v);
}

void TField::SetValue(const QVariant& v)
{
    // A field without a data set ignores every write.
    if (!dataSet_)
        return;
    // A null QVariant stores NULL, except a null QString, which goes through conversion as text
    // (empty text for a text field).
    if (v.isNull() && v.typeId() != QMetaType::QString) {
        dataSet_->SetFieldBytes(this, nullptr);
        return;
    }
    const QByteArray bytes = dataSet_->ValueToBytes(this, v);
    dataSet_->SetFieldBytes(this, &bytes);
}

void TField::Clear()
{
    if (dataSet_)
        dataSet_->SetFieldBytes(this, nullptr);
}

// =======================================================================================
// TDataSet

TDataSet::TDataSet() = default;

TDataSet::~TDataSet()
{
    // Observers hear one last reset before they are dropped. Event handlers are cleared so none of
    // them runs from a half-destroyed data set.
    for (TDataSetObserver* o : observers_)
        o->DataSetEvent(TDataEvent::DataSetChanged, -1);
    observers_.clear();
    // no events from a dying data set
    ClearEvents();
    state_ = TDataSetState::dsInactive;
}

TField* TDataSet::FindField(const QString& name) const
{
    // Compares names case-insensitively and returns the first match.
    for (const auto& f : fields_)
        if (f->FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* f = FindField(name);
    if (!f)
        uDataSet_detail::Fail("cvFieldNotFound", "Field '%1' not found", name);
    return f;
}

TField* TDataSet::AddField(std::unique_ptr<TField> field)
{
    // A name already used, in any case, throws; the field passed in is then destroyed with its
    // unique_ptr.
    if (FindField(field->FieldName))
        uDataSet_detail::Fail("cvDuplicateFieldName", "Duplicate field name '%1'", field->FieldName);
    field->dataSet_ = this;
    field->column_ = -1;
    fields_.push_back(std::move(field));
    // Fields added by hand are kept when the data set closes.
    defaultFields_ = false;
    // On an open data set the field is bound to the column of the same name. When there is none,
    // its column stays -1, so it reads as NULL and rejects writes.
    if (Active()) {
        // a field added to an open data set is bound at once
        for (size_t c = 0; c < FieldDefs.size(); ++c)
            if (FieldDefs[c].Name.compare(fields_.back()->FieldName, Qt::CaseInsensitive) == 0)
                fields_.back()->column_ = int(c);
        Notify(TDataEvent::DataSetChanged, -1);
    }
    return fields_.back().get();
}

TField* TDataSet::AddField(const QString& name, TFieldType type, int size, bool required)
{
    auto f = std::make_unique<TField>(name, type, size);
    f->Required = required;
    return AddField(std::move(f));
}

void TDataSet::RemoveField(TField* field)
{
    // The field object is destroyed; a field not found changes nothing and sends no event.
    auto it = std::find_if(fields_.begin(), fields_.end(), [field](const auto& p) { return p.get() == field; });
    if (it != fields_.end()) {
        fields_.erase(it);
        Notify(TDataEvent::DataSetChanged, -1);
    }
}

void TDataSet::ClearFields()
{
    fields_.clear();
    defaultFields_ = false;
    Notify(TDataEvent::DataSetChanged, -1);
}

void TDataSet::CallEvent(const TNotify& event)
{
    // While muteCount_ is above 0, no event handler runs.
    if (event && muteCount_ == 0)
        event(*this);
}

void TDataSet::Notify(TDataEvent event, int recordIndex)
{
    // While controls are disabled, every event other than StateChanged is folded into a single
    // DataSetChanged, sent by EnableControls. StateChanged events are simply dropped.
    if (disableCount_ > 0) {
        if (event != TDataEvent::StateChanged)
            pendingReset_ = true;
        return;
    }
    // Iterates over a copy, so an observer may add or remove observers while it handles the event.
    const auto copy = observers_;
    for (TDataSetObserver* o : copy)
        o->DataSetEvent(event, recordIndex);
}

void TDataSet::DisableControls()
{
    ++disableCount_;
}

void TDataSet::EnableControls()
{
    // Disable and Enable calls nest by count: after two DisableControls, a single EnableControls
    // leaves controls disabled. Surplus calls are ignored.
    if (disableCount_ == 0)
        return;
    if (--disableCount_ == 0 && pendingReset_) {
        pendingReset_ = false;
        Notify(TDataEvent::DataSetChanged, -1);
    }
}

void TDataSet::AddObserver(TDataSetObserver* observer)
{
    // An observer already present is not added twice.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TDataSet::RemoveObserver(TDataSetObserver* observer)
{
    std::erase(observers_, observer);
}

void TDataSet::CheckActive() const
{
    if (!Active())
        uDataSet_detail::Fail("cvDataSetClosed", "Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckEditing(const TField* field) const
{
    // The checks run in order: the editing state first, then ReadOnly, then whether the field is
    // bound to a column.
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        uDataSet_detail::Fail("cvNotEditing", "Dataset not in edit or insert mode");
    if (field->ReadOnly)
        uDataSet_detail::Fail("cvFieldReadOnly", "Field '%1' cannot be modified", field->DisplayName());
    if (field->column_ < 0)
        uDataSet_detail::Fail("cvFieldNotFound", "Field '%1' not found", field->FieldName);
}

void TDataSet::SetState(TDataSetState s)
{
    // Observers are told only of a real change of state.
    if (state_ != s) {
        state_ = s;
        Notify(TDataEvent::StateChanged, cur_);
    }
}

// --- rows --------------------------------------------------------------------------------

void TDataSet::ClearRows()
{
    // Drops every row and chunk at once; old blocks left behind by edits are freed only here.
    rows_.reset();
    cur_ = -1;
    bof_ = eof_ = true;
}

void TDataSet::BeginLoad(int columnCount, qsizetype expectedRows)
{
    // Replaces any earlier store; reserving for the expected rows avoids repeated growth of the
    // two index vectors.
    rows_ = std::make_unique<uDataSet_detail::RowStore>(columnCount);
    if (expectedRows > 0) {
        rows_->blocks.reserve(size_t(expectedRows));
        rows_->order.reserve(size_t(expectedRows));
    }
}

// A null pointer in values marks a NULL cell, and lengths gives each cell's byte count. The new
// slot is blocks.size(), so a loaded record's bookmark equals its load position. Nothing is
// notified.
void TDataSet::LoadRow(const char* const* values, const unsigned long* lengths)
{
    auto& rs = *rows_;
    const int cols = rs.cols;
    size_t total = sizeof(uint32_t) * size_t(cols);
    for (int c = 0; c < cols; ++c)
        total += lengths[c];
    char* block = rs.Alloc(total);
    auto* ends = reinterpret_cast<uint32_t*>(block);
    char* out = block + sizeof(uint32_t) * size_t(cols);
    uint32_t off = 0;
    for (int c = 0; c < cols; ++c) {
        if (!values[c]) {
            ends[c] = off | uDataSet_detail::NullBit;
        } else {
            memcpy(out + off, values[c], lengths[c]);
            off += uint32_t(lengths[c]);
            ends[c] = off;
        }
    }
    rs.order.push_back(uint32_t(rs.blocks.size()));
    rs.blocks.push_back(block);
}

void TDataSet::EndLoad()
{
    // The slot positions are rebuilt on the next bookmark lookup instead of once per row.
    rows_->posDirty = true;
}

int TDataSet::ColumnCount() const
{
    return rows_ ? rows_->cols : 0;
}

qint64 TDataSet::MemoryUsage() const
{
    return rows_ ? rows_->Bytes() : 0;
}

QString TDataSet::DecodeText(const char* data, qsizetype length) const
{
    // UnicodeText means UTF-8; otherwise the bytes are in the ANSI code page and are converted
    // both ways.
    return UnicodeText ? QString::fromUtf8(data, length) : AnsiToUnicode(data, length);
}

QByteArray TDataSet::EncodeText(const QString& text) const
{
    return UnicodeText ? text.toUtf8() : UnicodeToAnsi(text);
}

bool TDataSet::CurrentData(const TField* field, const char** data, qsizetype* length) const
{
    const int c = field->column_;
    if (c < 0 || !rows_)
        return false;
    // While editing or inserting, the current record is the buffer.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
        if (bufNull_[size_t(c)])
            return false;
        const QByteArray& v = buf_[size_t(c)];
        *data = v.constData();
        *length = v.size();
        return true;
    }
    if (cur_ < 0 || cur_ >= int(rows_->order.size()))
        return false;
    return uDataSet_detail::RowStore::Cell(rows_->Block(cur_), rows_->cols, c, data, length);
}

bool TDataSet::RecordData(int recordIndex, const TField* field, const char** data, qsizetype* length) const
{
    if (!rows_ || !field || field->column_ < 0 || recordIndex < 0 || recordIndex >= int(rows_->order.size()))
        return false;
    // Only an edit is read from the buffer. During an insert the new record is not in the store
    // yet, so every index refers to a stored row.
    if (recordIndex == cur_ && state_ == TDataSetState::dsEdit)
        return CurrentData(field, data, length);
    return uDataSet_detail::RowStore::Cell(rows_->Block(recordIndex), rows_->cols, field->column_, data, length);
}

QVariant TDataSet::RecordValue(int recordIndex, const TField* field) const
{
    const char* d;
    qsizetype n;
    if (!RecordData(recordIndex, field, &d, &n))
        return QVariant();
    return ValueOf(field, d, n);
}

bool TDataSet::OldData(int column, const char** data, qsizetype* length) const
{
    // No old value exists during an insert or when there is no current record.
    if (column < 0 || !rows_ || state_ == TDataSetState::dsInsert || cur_ < 0 ||
        cur_ >= int(rows_->order.size()))
        return false;
    return uDataSet_detail::RowStore::Cell(rows_->Block(cur_), rows_->cols, column, data, length);
}

bool TDataSet::BufferIsNull(int column) const
{
    // A column outside the buffer counts as NULL.
    return column < 0 || size_t(column) >= bufNull_.size() || bufNull_[size_t(column)];
}

// The column must lie inside the buffer; no check is made here.
const QByteArray& TDataSet::BufferData(int column) const
{
    return buf_[size_t(column)];
}

// Sets no modified_ flag and sends no event; SetFieldBytes does both. InternalInitRecord and
// LoadFromDataSet write here directly, past the ReadOnly check.
void TDataSet::SetBufferData(int column, const QByteArray* data)
{
    if (column < 0 || size_t(column) >= buf_.size())
        return;
    if (data) {
        buf_[size_t(column)] = *data;
        bufNull_[size_t(column)] = 0;
    } else {
        buf_[size_t(column)].clear();
        bufNull_[size_t(column)] = 1;
    }
    bufModified_[size_t(column)] = 1;
}

bool TDataSet::BufferModified(int column) const
{
    return column >= 0 && size_t(column) < bufModified_.size() && bufModified_[size_t(column)];
}

// blank starts with every column NULL, for a new record; otherwise the buffer copies the current
// row.
void TDataSet::StartEditBuffer(bool blank)
{
    const int cols = ColumnCount();
    buf_.assign(size_t(cols), QByteArray());
    bufNull_.assign(size_t(cols), 1);
    bufModified_.assign(size_t(cols), 0);
    if (!blank && cur_ >= 0) {
        const char* block = rows_->Block(cur_);
        for (int c = 0; c < cols; ++c) {
            const char* d;
            qsizetype n;
            if (uDataSet_detail::RowStore::Cell(block, cols, c, &d, &n)) {
                buf_[size_t(c)] = QByteArray(d, n);
                bufNull_[size_t(c)] = 0;
            }
        }
    }
    modified_ = false;
}

void TDataSet::StartRefreshBuffer()
{
    StartEditBuffer(false);
}

void TDataSet::CommitRefreshBuffer()
{
    // The buffer replaces the block in the current record's own slot, so its bookmark stays valid;
    // the state is left as it was.
    if (cur_ < 0 || !rows_)
        return;
    rows_->blocks[rows_->order[size_t(cur_)]] = rows_->MakeBlock(buf_, bufNull_);
    Notify(TDataEvent::RecordChanged, cur_);
}

void TDataSet::SetFieldBytes(TField* field, const QByteArray* bytes)
{
    CheckEditing(field);
    SetBufferData(field->column_, bytes);
    modified_ = true;
    // During an insert the record has no index yet, so observers get -1.
    Notify(TDataEvent::RecordChanged, state_ == TDataSetState::dsInsert ? -1 : cur_);
}

QVariant TDataSet::ValueOf(const TField* field, const char* d, qsizetype n) const
{
    using namespace uDataSet_detail;
    switch (field->DataType) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: {
        qint64 v;
        // A value that does not parse comes back as text rather than throwing.
        return ParseInt(d, n, &v) ? QVariant(int(v)) : QVariant(DecodeText(d, n));
    }
    case ftLargeint: {
        qint64 v;
        if (ParseInt(d, n, &v))
            return QVariant(qlonglong(v));
        quint64 u;   // BIGINT UNSIGNED above the signed range
        // "18446744073709551615" is too large for qint64, so it comes back as a qulonglong.
        return ParseUInt(d, n, &u) ? QVariant(qulonglong(u)) : QVariant(DecodeText(d, n));
    }
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: {
        double v;
        return ParseFloat(d, n, &v) ? QVariant(v) : QVariant(DecodeText(d, n));
    }
    case ftBoolean:
        return QVariant(field->AsBoolean());
    case ftDate:
        // Unreadable text, including a zero date, gives an invalid QDate.
        return QVariant(ParseDate(d, n));
    case ftTime:
        return QVariant(ParseTime(d, n));
    case ftDateTime: case ftTimeStamp:
        return QVariant(ParseDateTime(d, n));
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftTypedBinary: case ftOraBlob:
        return QVariant(QByteArray(d, n));
    default:
        return QVariant(DecodeText(d, n));
    }
}

QByteArray TDataSet::ValueToBytes(const TField* field, const QVariant& v) const
{
    using namespace uDataSet_detail;
    const TFieldType t = field->DataType;
    const int id = v.typeId();
    const bool isText = id == QMetaType::QString || id == QMetaType::QByteArray;
    // Always throws; the declared return type lets the lambda stand in a return statement.
    auto bad = [&](const char* key, const char* text) -> QByteArray {
        throw EConvertError(Msg(key, text).arg(v.toString()));
    };
    if (IsIntegerType(t)) {
        // Booleans go into integer columns as "1" or "0".
        if (id == QMetaType::Bool)
            return v.toBool() ? "1" : "0";
        bool ok = false;
        qint64 x = 0;
        if (isText) {
            const QByteArray s = v.toString().trimmed().toLatin1();
            // Text is trimmed first, so "  42 " stores "42"; empty text is no integer.
            ok = ParseInt(s.constData(), s.size(), &x) && !s.isEmpty();
            quint64 u = 0;
            if (!ok && t == ftLargeint && ParseUInt(s.constData(), s.size(), &u))
                return QByteArray::number(u);
        } else if (id == QMetaType::ULongLong || id == QMetaType::ULong || id == QMetaType::UInt) {
            const quint64 u = v.toULongLong(&ok);
            // An unsigned value above the qint64 range is accepted only by an ftLargeint column.
            if (ok && (t == ftLargeint || u <= quint64(std::numeric_limits<qint64>::max())))
                return QByteArray::number(u);
            ok = false;
        } else {
            x = v.toLongLong(&ok);
        }
        if (!ok)
            return bad("cvNotValidInteger", "'%1' is not a valid integer value");
        return QByteArray::number(x);
    }
    if (IsFloatType(t)) {
        bool ok = false;
        double x = 0;
        if (isText) {
            const QByteArray s = v.toString().trimmed().toLatin1();
            // "3.50" is stored as "3.5", because FloatBytes writes the shortest form.
            ok = ParseFloat(s.constData(), s.size(), &x) && !s.isEmpty();
        } else {
            x = v.toDouble(&ok);
        }
        if (!ok)
            return bad("cvNotValidFloat", "'%1' is not a valid floating point value");
        return FloatBytes(x);
    }
    if (t == ftBoolean) {
        if (isText) {
            const QString s = v.toString().trimmed().toLower();
            // Only true/false, 1/0 and empty text are accepted, in any case; "yes" throws.
            if (s == QLatin1String("true") || s == QLatin1String("1"))
                return "1";
            if (s == QLatin1String("false") || s == QLatin1String("0") || s.isEmpty())
                return "0";
            return bad("cvNotValidBoolean", "'%1' is not a valid boolean value");
        }
        return v.toBool() ? "1" : "0";
    }
    if (t == ftDate || t == ftDateTime || t == ftTimeStamp || t == ftTime) {
        QDateTime dt;
        if (id == QMetaType::QDateTime) {
            dt = v.toDateTime();
        } else if (id == QMetaType::QDate) {
            dt = QDateTime(v.toDate(), QTime(0, 0));
        } else if (id == QMetaType::QTime) {
            dt = QDateTime(QDate(1899, 12, 30), v.toTime());
        } else if (isText) {
            const QByteArray s = v.toString().trimmed().toLatin1();
            // the server's own forms are kept as they are (zero dates included)
            if (t == ftTime ? ParseTime(s.constData(), s.size()).isValid()
                            : (ParseDate(s.constData(), s.size()).isValid() ||
                               s.startsWith("0000-00-00")))
                return s;
            return bad("cvNotValidDate", "'%1' is not a valid date and time");
        } else {
            dt = v.toDateTime();
        }
        if (!dt.isValid())
            return bad("cvNotValidDate", "'%1' is not a valid date and time");
        if (t == ftDate)
            return dt.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        // Milliseconds are written only when they are not zero, as "hh:mm:ss.zzz"; otherwise as
        // "hh:mm:ss".
        const QString timeFmt = dt.time().msec() ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss");
        if (t == ftTime)
            return dt.time().toString(timeFmt).toLatin1();
        return (dt.date().toString(QStringLiteral("yyyy-MM-dd ")) + dt.time().toString(timeFmt)).toLatin1();
    }
    // Byte arrays are stored raw, doubles in shortest form, and anything else as encoded text.
    if (IsBinaryType(t) && id == QMetaType::QByteArray)
        return v.toByteArray();
    if (id == QMetaType::QByteArray)
        return v.toByteArray();
    if (id == QMetaType::Double)
        return FloatBytes(v.toDouble());
    return EncodeText(v.toString());
}

// --- open, close, refresh ----------------------------------------------------------------

void TDataSet::InternalOpen()
{
    // a memory table: the columns are the fields (or the definitions when no field is given)
    if (fields_.empty()) {
        for (const TFieldDef& d : FieldDefs) {
            auto f = std::make_unique<TField>(d.Name, d.DataType, d.Size);
            f->Required = d.Required;
            f->dataSet_ = this;
            fields_.push_back(std::move(f));
        }
    }
    // The definitions are rebuilt from the fields in field order, so column c is the field at
    // position c; the table opens with no rows.
    FieldDefs.clear();
    for (const auto& f : fields_) {
        TFieldDef d;
        d.Name = f->FieldName;
        d.DataType = f->DataType;
        d.Size = f->Size;
        d.Required = f->Required;
        FieldDefs.push_back(d);
    }
    BeginLoad(int(FieldDefs.size()));
    EndLoad();
}

// Here both do nothing, so Post and Delete change only the rows in memory.
void TDataSet::InternalPost(TUpdateKind) {}
void TDataSet::InternalDelete() {}

void TDataSet::BindFields()
{
    // With no fields, one field is made per column and marked as default fields, so Close drops
    // them again. The origin reads "table.column".
    if (fields_.empty()) {
        for (const TFieldDef& d : FieldDefs) {
            auto f = std::make_unique<TField>(d.Name, d.DataType, d.Size);
            f->Required = d.Required;
            f->IsKey = d.IsKey;
            f->AutoIncrement = d.AutoIncrement;
            if (!d.OriginTable.isEmpty())
                f->Origin = d.OriginTable + QLatin1Char('.') + d.OriginName;
            f->dataSet_ = this;
            fields_.push_back(std::move(f));
        }
        defaultFields_ = true;
    }
    for (auto& f : fields_) {
        f->dataSet_ = this;
        f->column_ = -1;
        // Names match case-insensitively, and key and auto-increment flags are taken again from
        // the column each time. A field with no column throws, which makes Open fail.
        for (size_t c = 0; c < FieldDefs.size(); ++c) {
            if (FieldDefs[c].Name.compare(f->FieldName, Qt::CaseInsensitive) == 0) {
                f->column_ = int(c);
                f->IsKey = FieldDefs[c].IsKey;
                f->AutoIncrement = FieldDefs[c].AutoIncrement;
                break;
            }
        }
        if (f->column_ < 0)
            uDataSet_detail::Fail("cvFieldNotFound", "Field '%1' not found", f->FieldName);
    }
}

void TDataSet::Open()
{
    if (Active())
        return;
    // The order is BeforeOpen, loading, OnBeforeBindingFields, binding, then AfterBind.
    CallEvent(BeforeOpen);
    try {
        InternalOpen();
        CallEvent(OnBeforeBindingFields);
        BindFields();
        AfterBind();
    } catch (...) {
        ClearRows();
        if (defaultFields_) {
            fields_.clear();
            defaultFields_ = false;
        }
        InternalClose();
        throw;
    }
    // The cursor starts on the first record, or on none when the data set is empty.
    cur_ = RecordCount() > 0 ? 0 : -1;
    bof_ = true;
    eof_ = cur_ < 0;
    state_ = TDataSetState::dsBrowse;
    Notify(TDataEvent::DataSetChanged, -1);
    CallEvent(AfterOpen);
    CallEvent(AfterScroll);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    CallEvent(BeforeClose);
    // A pending edit is dropped without Post or Cancel events.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
        buf_.clear();
        bufNull_.clear();
        bufModified_.clear();
    }
    InternalClose();
    ClearRows();
    state_ = TDataSetState::dsInactive;
    if (defaultFields_) {
        fields_.clear();
        defaultFields_ = false;
    } else {
        // Fields added by hand stay but are unbound until the next open.
        for (auto& f : fields_)
            f->column_ = -1;
    }
    Notify(TDataEvent::DataSetChanged, -1);
    CallEvent(AfterClose);
}

void TDataSet::Refresh()
{
    CheckActive();
    // A pending edit is posted before reloading.
    CheckBrowseMode();
    CallEvent(BeforeRefresh);
    const int keep = cur_;
    // The store is new, so bookmarks taken before refer to slots of the new load order.
    ClearRows();
    const bool hadDefault = defaultFields_;
    InternalOpen();
    if (hadDefault) {
        // the columns may differ after a refresh: fields follow them
        fields_.clear();
    }
    BindFields();
    AfterBind();
    const int n = RecordCount();
    // The position is kept by index and clamped: at index 7, a refresh that yields 5 rows lands on
    // index 4.
    cur_ = n == 0 ? -1 : std::min(std::max(keep, 0), n - 1);
    bof_ = cur_ <= 0;
    eof_ = n == 0;
    Notify(TDataEvent::DataSetChanged, -1);
    CallEvent(AfterRefresh);
}

// --- cursor ------------------------------------------------------------------------------

int TDataSet::RecordCount() const
{
    // Counts only live records; deleted slots are not in order.
    return rows_ ? int(rows_->order.size()) : 0;
}

int TDataSet::RecNo() const
{
    // 0 while inserting and when empty (cur_ is -1); otherwise 1-based.
    if (state_ == TDataSetState::dsInsert)
        return 0;
    return cur_ + 1;
}

void TDataSet::DoScroll(int newIndex)
{
    // Every scroll posts a pending edit first, so moving the cursor can raise Post's errors.
    CheckBrowseMode();
    CallEvent(BeforeScroll);
    cur_ = newIndex;
    Notify(TDataEvent::Scrolled, cur_);
    CallEvent(AfterScroll);
}

void TDataSet::SetRecNo(int recNo)
{
    CheckActive();
    const int n = RecordCount();
    if (n == 0)
        return;
    // Out-of-range numbers clamp: 0 goes to record 1, and 99 of 10 records goes to record 10.
    const int idx = std::clamp(recNo, 1, n) - 1;
    // Even the same record is scrolled to while editing, so the edit gets posted.
    if (idx != cur_ || state_ != TDataSetState::dsBrowse)
        DoScroll(idx);
    bof_ = false;
    eof_ = false;
}

void TDataSet::First()
{
    CheckActive();
    const int n = RecordCount();
    // An empty data set leaves no current record, with both bof and eof set.
    DoScroll(n > 0 ? 0 : -1);
    bof_ = true;
    eof_ = n == 0;
}

void TDataSet::Last()
{
    CheckActive();
    const int n = RecordCount();
    DoScroll(n - 1);
    eof_ = true;
    bof_ = n == 0;
}

void TDataSet::Next()
{
    CheckActive();
    CheckBrowseMode();
    const int n = RecordCount();
    // At the last record Next sets eof without moving, so a loop on Eof ends after visiting the
    // last record.
    if (cur_ + 1 < n) {
        DoScroll(cur_ + 1);
        bof_ = false;
        eof_ = false;
    } else {
        eof_ = true;
    }
}

void TDataSet::Prior()
{
    CheckActive();
    CheckBrowseMode();
    if (cur_ > 0) {
        DoScroll(cur_ - 1);
        bof_ = false;
        eof_ = false;
    } else {
        bof_ = true;
    }
}

int TDataSet::MoveBy(int distance)
{
    CheckActive();
    const int n = RecordCount();
    if (n == 0)
        return 0;
    // The target is clamped. With 10 records at index 8, MoveBy(5) goes to 9, returns 1, and sets
    // eof, since 9 - 1 + 5 = 13 reaches 10.
    const int target = std::clamp(cur_ + distance, 0, n - 1);
    const int moved = target - cur_;
    if (moved != 0)
        DoScroll(target);
    bof_ = distance < 0 && cur_ + distance < 0;
    eof_ = distance > 0 && cur_ - moved + distance >= n;
    return moved;
}

TBookmark TDataSet::GetBookmark() const
{
    if (!rows_ || cur_ < 0 || cur_ >= RecordCount())
        return InvalidBookmark;
    // The slot of the current record, or InvalidBookmark when there is none.
    return TBookmark(rows_->order[size_t(cur_)]);
}

void TDataSet::BuildSlotPositions() const
{
    auto& rs = *rows_;
    // The map is rebuilt only when order changed or slots were added, in one pass over all
    // records.
    if (!rs.posDirty && rs.pos.size() == rs.blocks.size())
        return;
    rs.pos.assign(rs.blocks.size(), UINT32_MAX);
    for (size_t i = 0; i < rs.order.size(); ++i)
        rs.pos[rs.order[i]] = uint32_t(i);
    rs.posDirty = false;
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const
{
    // A bookmark is valid when its slot exists, was not deleted, and is still placed in order.
    if (!rows_ || bookmark < 0 || size_t(bookmark) >= rows_->blocks.size() || !rows_->blocks[size_t(bookmark)])
        return false;
    BuildSlotPositions();
    return rows_->pos[size_t(bookmark)] != UINT32_MAX;
}

void TDataSet::GotoBookmark(TBookmark bookmark)
{
    CheckActive();
    // A stale or invalid bookmark throws instead of leaving the cursor where it was.
    if (!BookmarkValid(bookmark))
        uDataSet_detail::Fail("cvRecordNotFound", "Record not found");
    DoScroll(int(rows_->pos[size_t(bookmark)]));
    bof_ = eof_ = false;
}

bool TDataSet::Locate(const QString& fieldName, const QVariant& value, bool caseInsensitive, bool partialKey)
{
    CheckActive();
    CheckBrowseMode();
    const TField* f = FieldByName(fieldName);
    const int n = RecordCount();
    // Compares as text when the field is text or the value is a QString. A null value matches a
    // NULL cell, and partialKey matches a prefix.
    const bool textCompare = f->IsText() || value.typeId() == QMetaType::QString;
    const QString wanted = value.toString();
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // A linear scan from the first record; when nothing matches, the cursor stays where it was.
    for (int i = 0; i < n; ++i) {
        const char* d;
        qsizetype len;
        const bool has = RecordData(i, f, &d, &len);
        bool match;
        if (value.isNull())
            match = !has;
        else if (!has)
            match = false;
        else if (textCompare) {
            const QString s = f->IsText() ? DecodeText(d, len) : ValueOf(f, d, len).toString();
            match = partialKey ? s.startsWith(wanted, cs) : s.compare(wanted, cs) == 0;
        } else {
            match = ValueOf(f, d, len) == value;
        }
        if (match) {
            DoScroll(i);
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

// --- editing -----------------------------------------------------------------------------

void TDataSet::CheckBrowseMode()
{
    // A pending edit is posted, never cancelled.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        Post();
}

void TDataSet::Edit()
{
    CheckActive();
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return;
    // Editing an empty data set starts an insert instead.
    if (RecordCount() == 0) {
        Insert();
        return;
    }
    CallEvent(BeforeEdit);
    StartEditBuffer(false);
    SetState(TDataSetState::dsEdit);
    CallEvent(AfterEdit);
}

void TDataSet::Insert()
{
    CheckActive();
    CheckBrowseMode();
    CallEvent(BeforeInsert);
    // Insert places the new record before the current one (at 0 when there is none); Append places
    // it after the last.
    insertAt_ = cur_ < 0 ? 0 : cur_;
    StartEditBuffer(true);
    SetState(TDataSetState::dsInsert);
    // Defaults such as RecId are filled before OnNewRecord, so the handler already sees them.
    InternalInitRecord();
    CallEvent(OnNewRecord);
    CallEvent(AfterInsert);
}

void TDataSet::Append()
{
    CheckActive();
    CheckBrowseMode();
    CallEvent(BeforeInsert);
    insertAt_ = RecordCount();
    StartEditBuffer(true);
    SetState(TDataSetState::dsInsert);
    InternalInitRecord();
    CallEvent(OnNewRecord);
    CallEvent(AfterInsert);
}

void TDataSet::CheckRequired() const
{
    // Only bound fields are checked, and auto-increment fields may stay NULL.
    for (const auto& f : fields_)
        if (f->Required && f->column_ >= 0 && !f->AutoIncrement && bufNull_[size_t(f->column_)])
            uDataSet_detail::Fail("cvFieldRequired", "Field '%1' must have a value", f->DisplayName());
}

void TDataSet::CommitBuffer(TUpdateKind kind)
{
    auto& rs = *rows_;
    // Every post writes a new block; the old block stays in its chunk until the store is cleared.
    const char* block = rs.MakeBlock(buf_, bufNull_);
    if (kind == TUpdateKind::ukInsert) {
        // With 5 records and insertAt_ 2, the new slot goes to index 2 and the old records at 2..4
        // move to 3..5. The new bookmark is the previous slot count.
        const int at = std::clamp(insertAt_, 0, int(rs.order.size()));
        Notify(TDataEvent::BeforeInsert, at);
        rs.order.insert(rs.order.begin() + at, uint32_t(rs.blocks.size()));
        rs.blocks.push_back(block);
        rs.posDirty = true;
        cur_ = at;
        // The state is set directly, so StateChanged is sent only after the row change.
        state_ = TDataSetState::dsBrowse;
        Notify(TDataEvent::RecordInserted, at);
    } else {
        // A modified record keeps its slot, and so its bookmark.
        rs.blocks[rs.order[size_t(cur_)]] = block;
        state_ = TDataSetState::dsBrowse;
        Notify(TDataEvent::RecordChanged, cur_);
    }
    bof_ = eof_ = false;
    Notify(TDataEvent::StateChanged, cur_);
}

void TDataSet::Post()
{
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return;
    const TUpdateKind kind = state_ == TDataSetState::dsInsert ? TUpdateKind::ukInsert : TUpdateKind::ukModify;
    CallEvent(BeforePost);
    // OnPostError may choose daRetry to run the checks again, or daAbort to raise EAbort; anything
    // else passes the error on. When events are muted, every error passes on.
    for (;;) {
        try {
            CheckRequired();
            InternalPost(kind);
            break;
        } catch (const std::exception& e) {
            TDataAction action = TDataAction::daFail;
            if (OnPostError && muteCount_ == 0)
                OnPostError(*this, e, action);
            if (action == TDataAction::daRetry)
                continue;
            if (action == TDataAction::daAbort)
                throw EAbort(uDataSet_detail::Msg("cvOperationAborted", "Operation aborted"));
            throw;   // the record stays in edit or insert state
        }
    }
    // The buffer is committed only after InternalPost succeeds.
    CommitBuffer(kind);
    modified_ = false;
    CallEvent(AfterPost);
}

void TDataSet::Cancel()
{
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return;
    CallEvent(BeforeCancel);
    buf_.clear();
    bufNull_.clear();
    bufModified_.clear();
    modified_ = false;
    const bool wasEdit = state_ == TDataSetState::dsEdit;
    SetState(TDataSetState::dsBrowse);
    // After an edit, observers redraw the stored values; an insert left nothing in the store to
    // redraw.
    if (wasEdit)
        Notify(TDataEvent::RecordChanged, cur_);
    CallEvent(AfterCancel);
}

void TDataSet::Delete()
{
    CheckActive();
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (RecordCount() == 0 || cur_ < 0)
        uDataSet_detail::Fail("cvEmptyDataSet", "Cannot perform this operation on an empty dataset");
    // A pending edit is cancelled, not posted, before the delete.
    if (state_ == TDataSetState::dsEdit)
        Cancel();
    CallEvent(BeforeDelete);
    for (;;) {
        try {
            InternalDelete();
            break;
        } catch (const std::exception& e) {
            TDataAction action = TDataAction::daFail;
            if (OnDeleteError && muteCount_ == 0)
                OnDeleteError(*this, e, action);
            if (action == TDataAction::daRetry)
                continue;
            if (action == TDataAction::daAbort)
                throw EAbort(uDataSet_detail::Msg("cvOperationAborted", "Operation aborted"));
            throw;
        }
    }
    auto& rs = *rows_;
    const int at = cur_;
    Notify(TDataEvent::BeforeDelete, at);
    // The slot is emptied for good, so any bookmark to it becomes invalid.
    rs.blocks[rs.order[size_t(at)]] = nullptr;
    rs.order.erase(rs.order.begin() + at);
    rs.posDirty = true;
    const int n = int(rs.order.size());
    // The cursor stays at the same index, now the following record, or moves to the last record
    // when the last was deleted.
    cur_ = n == 0 ? -1 : std::min(at, n - 1);
    eof_ = n == 0;
    bof_ = n == 0;
    Notify(TDataEvent::RecordDeleted, at);
    CallEvent(AfterDelete);
    CallEvent(AfterScroll);
}

// =======================================================================================
// TdxMemData

TdxMemData::TdxMemData() = default;

void TdxMemData::InternalOpen()
{
    if (fields_.empty() && !FieldDefs.empty()) {
        for (const TFieldDef& d : FieldDefs) {
            auto f = std::make_unique<TField>(d.Name, d.DataType, d.Size);
            f->Required = d.Required;
            fields_.push_back(std::move(f));
        }
    }
    // A hidden integer RecId field is put first whenever no field of that name exists.
    if (!FindField(QStringLiteral("RecId"))) {
        auto f = std::make_unique<TField>(QStringLiteral("RecId"), ftInteger);
        f->Visible = false;
        fields_.insert(fields_.begin(), std::move(f));
    }
    for (auto& f : fields_)
        AdoptField(f.get());
    TDataSet::InternalOpen();
    // RecId numbering starts again from 1 at each open.
    nextRecId_ = 1;
}

void TdxMemData::AfterBind()
{
    recId_ = FindField(QStringLiteral("RecId"));
}

void TdxMemData::InternalInitRecord()
{
    // Each new record gets the next number, 1, 2, 3 and so on. It is written to the buffer
    // directly, so it is set even when RecId is read-only.
    if (recId_ && ColumnOf(recId_) >= 0) {
        const QByteArray v = QByteArray::number(nextRecId_++);
        SetBufferData(ColumnOf(recId_), &v);
    }
}

void TdxMemData::LoadFromDataSet(TDataSet& source)
{
    Close();
    ClearFields();
    FieldDefs.clear();
    UnicodeText = source.UnicodeText;
    for (int i = 0; i < source.FieldCount(); ++i) {
        const TField* s = source.Fields(i);
        // Fields copy the name, type, size, label and visibility, but never Required.
        TField* f = AddField(s->FieldName, s->DataType, s->Size, false);
        f->DisplayLabel = s->DisplayLabel;
        f->Visible = s->Visible;
    }
    Open();
    // An inactive source leaves an open, empty table.
    if (!source.Active())
        return;
    // Both sides are disabled, so each sends observers one reset at the end instead of an event
    // per row.
    DisableControls();
    source.DisableControls();
    const TBookmark keep = source.GetBookmark();
    try {
        source.First();
        while (!source.Eof()) {
            Append();
            for (int i = 0; i < source.FieldCount(); ++i) {
                const TField* s = source.Fields(i);
                TField* f = FindField(s->FieldName);
                const char* d;
                qsizetype n;
                // Raw bytes are copied without conversion; UnicodeText was taken from the source
                // so the text keeps its meaning. A RecId from the source overwrites the generated
                // one.
                if (s->GetData(&d, &n)) {
                    const QByteArray b(d, n);
                    SetBufferData(ColumnOf(f), &b);
                }
            }
            Post();
            source.Next();
        }
    } catch (...) {
        // The record being appended is cancelled, rows already posted stay, and the source gets
        // its position back before the error goes on.
        Cancel();
        if (source.BookmarkValid(keep))
            source.GotoBookmark(keep);
        source.EnableControls();
        EnableControls();
        throw;
    }
    if (source.BookmarkValid(keep))
        source.GotoBookmark(keep);
    source.EnableControls();
    First();
    EnableControls();
}
