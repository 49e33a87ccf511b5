#pragma once
// The program's data sets: a cursor over rows of typed fields with the states browse, edit
// and insert, bookmarks, record numbers and events.
//
//   TDataSet       the base: fields, rows, cursor, states, events, observers (grids)
//   TdxMemData     a memory table (fields defined by the program, a "RecId" counter)
//   TCustomMyDataSet / TMyQuery / TMyTable
//                  a data set filled from a statement on a TMyConnection; Post runs its
//                  insert/update/delete statement with :field and :OLD_field parameters,
//                  RefreshRecord its refresh statement
//
// Rows are kept compactly: one block of bytes per row (end offsets, then the values in the
// server's text form), blocks packed into large chunks. A field converts on access.
#include "uMyConnection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;

// Field data types; the numbers are those of the program's stored formats and messages.
enum TFieldType : int {
    ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
    ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11,
    ftBytes = 12, ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17,
    ftFmtMemo = 18, ftParadoxOle = 19, ftDBaseOle = 20, ftTypedBinary = 21, ftCursor = 22,
    ftFixedChar = 23, ftWideString = 24, ftLargeint = 25, ftADT = 26, ftArray = 27,
    ftReference = 28, ftDataSet = 29, ftOraBlob = 30, ftOraClob = 31, ftVariant = 32,
    ftInterface = 33, ftIDispatch = 34, ftGuid = 35, ftTimeStamp = 36, ftFMTBcd = 37,
    ftFixedWideChar = 38, ftWideMemo = 39
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TDataAction { daFail, daAbort, daRetry };
enum class TUpdateKind { ukModify, ukInsert, ukDelete };
enum class TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// A position of a record that survives inserts and deletes of other records.
using TBookmark = qint64;
constexpr TBookmark InvalidBookmark = -1;

BL_DECLARE_EXCEPTION(EDataSetError, EDatabaseError)

// A column definition: what the source offers (result metadata, or the program's own
// definition for a memory table).
struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
    // metadata of a query column
    QString OriginTable;     // the table the column comes from ("" for expressions)
    QString OriginName;      // the column's name in that table
    QString OriginDatabase;
    bool IsKey = false;      // part of the table's primary key
    bool AutoIncrement = false;
    bool Unsigned = false;
};

class TField {
public:
    TField(const QString& name, TFieldType type, int size = 0);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // --- properties ---
    QString FieldName;
    TFieldType DataType;
    int Size;
    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    QString DefaultExpression;
    QString DisplayLabel;     // empty: the field name is shown
    int Tag = 0;
    int DisplayWidth = 0;
    QString Name;             // component name (for forms that refer to the field by name)
    // from the column definition
    bool IsKey = false;
    bool AutoIncrement = false;
    QString Origin;           // "table.column" of a query column

    QString DisplayName() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }
    TDataSet* DataSet() const { return dataSet_; }
    int Index() const;        // position among the data set's fields
    int FieldNo() const { return column_ + 1; }
    bool IsBlob() const;      // blob, memo and wide memo
    bool IsText() const;      // string, wide string, memo, wide memo, fixed char

    // --- value of the current record ---
    bool IsNull() const;
    QString AsString() const;
    qint64 AsLargeInt() const;
    int AsInteger() const { return int(AsLargeInt()); }
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;          // the raw stored bytes
    QVariant Value() const;              // typed by DataType; null QVariant for NULL
    QVariant OldValue() const;           // as loaded (or as last posted)
    // the stored bytes without copying; valid until the row or the data set changes
    bool GetData(const char** data, qsizetype* length) const;
    // blob modified flag of the current edit
    bool Modified() const;

    void SetAsString(const QString& v);
    void SetAsLargeInt(qint64 v);
    void SetAsInteger(int v) { SetAsLargeInt(v); }
    void SetAsFloat(double v);
    void SetAsBoolean(bool v);
    void SetAsDateTime(const QDateTime& v);
    void SetAsBytes(const QByteArray& v);
    void SetValue(const QVariant& v);    // null QVariant clears
    void Clear();

private:
    friend class TDataSet;
    TDataSet* dataSet_ = nullptr;
    int column_ = -1;                    // column of the row storage
};

// Creates a field object of a type that has one; nullptr for other types.
TField* NewFieldOfType(const QString& name, TFieldType type, int size = 0);

// What a grid or another observer hears from a data set.
enum class TDataEvent {
    DataSetChanged,    // open, close, refresh, fields changed: show everything again
    RecordChanged,     // the record at index changed its values
    BeforeInsert,      // a record is about to be inserted at index
    RecordInserted,    // ... and is there now
    BeforeDelete,      // the record at index is about to go
    RecordDeleted,     // ... and is gone
    Scrolled,          // the current record moved
    StateChanged       // browse/edit/insert/inactive changed
};

class TDataSetObserver {
public:
    virtual ~TDataSetObserver() = default;
    virtual void DataSetEvent(TDataEvent event, int recordIndex) = 0;
};

// The events of a data set. Saved, cleared and restored as a whole (SaveEvents and friends).
struct TDataSetEvents {
    using TNotify = std::function<void(TDataSet&)>;
    using TErrorEvent = std::function<void(TDataSet&, const std::exception&, TDataAction&)>;
    using TUpdateErrorEvent = std::function<void(TDataSet&, const std::exception&, TUpdateKind, TUpdateAction&)>;
    TNotify BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TNotify BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TNotify BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TNotify BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TNotify BeforeRefresh, AfterRefresh;
    TNotify OnNewRecord;
    TNotify OnBeforeBindingFields;   // fields may still be added before they are bound
    TErrorEvent OnPostError, OnDeleteError, OnEditError;
    TUpdateErrorEvent OnUpdateError;
};

namespace uDataSet_detail {
class RowStore;
// A shared text of the data sets (key, English default).
QString Msg(const char* key, const char* text);
// Throws EDataSetError with the shared text, its %1 filled with arg.
[[noreturn]] void Fail(const char* key, const char* text, const QString& arg = QString());
// True when the text is made of digits, signs, points and exponent marks only (not empty).
bool LooksNumeric(const char* d, qsizetype n);
} // namespace uDataSet_detail

class TDataSet : public TDataSetEvents {
public:
    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    QString Name;        // component name
    QString OwnerName;   // the owning window or data module
    int Tag = 0;

    // --- events: muted by a counter of its own (nesting) ---
    TDataSetEvents SaveEvents() const { return *this; }
    void ClearEvents() { static_cast<TDataSetEvents&>(*this) = TDataSetEvents(); }
    void RestoreEvents(const TDataSetEvents& events) { static_cast<TDataSetEvents&>(*this) = events; }
    void MuteEvents() { ++muteCount_; }
    void UnmuteEvents() { if (muteCount_ > 0) --muteCount_; }
    bool EventsMuted() const { return muteCount_ > 0; }

    // --- fields ---
    std::vector<TFieldDef> FieldDefs;   // of a query: filled at open; of a memory table: given
    int FieldCount() const { return int(fields_.size()); }
    TField* Fields(int i) const { return fields_[size_t(i)].get(); }
    TField* FindField(const QString& name) const;     // case-insensitive; nullptr when absent
    TField* FieldByName(const QString& name) const;   // EDataSetError when absent
    // adds a field (owned); before Open. The field keeps its type; at open it is bound to the
    // column of its name.
    TField* AddField(std::unique_ptr<TField> field);
    TField* AddField(const QString& name, TFieldType type, int size = 0, bool required = false);
    void RemoveField(TField* field);
    void ClearFields();
    // true while the fields were made from the column definitions at open (not given)
    bool DefaultFields() const { return defaultFields_; }

    // --- open and close ---
    void Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool on) { on ? Open() : Close(); }
    TDataSetState State() const { return state_; }
    virtual void Refresh();              // reloads, keeping the position by record number

    // --- cursor ---
    int RecordCount() const;
    int RecNo() const;                   // 1-based; 0 when empty (or inserting a new row)
    void SetRecNo(int recNo);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return RecordCount() == 0 && state_ != TDataSetState::dsInsert; }
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark bookmark);
    bool BookmarkValid(TBookmark bookmark) const;
    // finds the first record whose field equals value (text compare for text fields)
    bool Locate(const QString& fieldName, const QVariant& value, bool caseInsensitive = false,
                bool partialKey = false);

    // --- editing ---
    void Edit();
    void Insert();                       // a new record before the current one
    void Append();                       // a new record at the end
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();              // posts a pending edit
    bool Modified() const { return modified_; }

    // --- controls (grids and other observers) ---
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    void AddObserver(TDataSetObserver* observer);
    void RemoveObserver(TDataSetObserver* observer);

    // --- direct access without moving the cursor (for grids) ---
    // the stored bytes of a field of the record at index (0-based); false for NULL
    bool RecordData(int recordIndex, const TField* field, const char** data, qsizetype* length) const;
    QVariant RecordValue(int recordIndex, const TField* field) const;
    int CurrentIndex() const { return cur_; }   // 0-based, -1 none
    // approximate bytes held by the rows (row blocks, chunks and indexes)
    qint64 MemoryUsage() const;

    // text of the stored bytes as this data set decodes it
    QString DecodeText(const char* data, qsizetype length) const;
    QByteArray EncodeText(const QString& text) const;
    bool UnicodeText = true;             // text values are UTF-8 (else the 8-bit code page)

protected:
    // --- for derived classes ---
    // fills FieldDefs and the rows; the base (memory table) starts empty
    virtual void InternalOpen();
    virtual void InternalClose() {}
    // the store side of a post: kind insert or modify; the edit buffer holds the new values
    virtual void InternalPost(TUpdateKind kind);
    virtual void InternalDelete();
    virtual void InternalInitRecord() {}
    // called after InternalOpen when fields are bound
    virtual void AfterBind() {}

    // row building for InternalOpen: begin, then per row the values, then end
    void BeginLoad(int columnCount, qsizetype expectedRows = 0);
    void ClearRows();
    void LoadRow(const char* const* values, const unsigned long* lengths);
    void EndLoad();
    int ColumnCount() const;
    int ColumnOf(const TField* field) const { return field->column_; }
    void AdoptField(TField* field) { field->dataSet_ = this; }

    // the edit buffer of the current edit/insert
    bool BufferIsNull(int column) const;
    const QByteArray& BufferData(int column) const;
    void SetBufferData(int column, const QByteArray* data);   // nullptr: NULL
    bool BufferModified(int column) const;
    // stored value of the current record as it was before the edit (false: NULL)
    bool OldData(int column, const char** data, qsizetype* length) const;
    // replaces the current record's stored values by the edit buffer (browse state: the
    // buffer must have been started with StartRefreshBuffer)
    void StartRefreshBuffer();
    void CommitRefreshBuffer();

    void Notify(TDataEvent event, int recordIndex);
    void CallEvent(const TNotify& event);
    void CheckActive() const;
    void CheckEditing(const TField* field) const;

    std::vector<std::unique_ptr<TField>> fields_;

private:
    friend class TField;
    void BindFields();
    void SetState(TDataSetState s);
    void StartEditBuffer(bool blank);
    void EndEdit();
    void ClampCursor();
    void DoScroll(int newIndex);
    void BuildSlotPositions() const;
    QVariant ValueOf(const TField* field, const char* data, qsizetype length) const;
    QByteArray ValueToBytes(const TField* field, const QVariant& v) const;
    void SetFieldBytes(TField* field, const QByteArray* bytes);
    bool CurrentData(const TField* field, const char** data, qsizetype* length) const;
    void CommitBuffer(TUpdateKind kind);
    void CheckRequired() const;

    bool defaultFields_ = false;
    std::unique_ptr<uDataSet_detail::RowStore> rows_;
    TDataSetState state_ = TDataSetState::dsInactive;
    int cur_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    int insertAt_ = -1;               // record index a new row goes to
    bool modified_ = false;
    std::vector<QByteArray> buf_;
    std::vector<char> bufNull_;
    std::vector<char> bufModified_;
    int disableCount_ = 0;
    bool pendingReset_ = false;
    int muteCount_ = 0;
    std::vector<TDataSetObserver*> observers_;
};

// A memory table. A field "RecId" (integer, hidden) is added at open when the program gave
// none; each new record gets the next number.
class TdxMemData : public TDataSet {
public:
    TdxMemData();
    // fills the memory table from another data set's fields (definitions) and rows
    void LoadFromDataSet(TDataSet& source);

protected:
    void InternalOpen() override;
    void InternalInitRecord() override;
    void AfterBind() override;

private:
    qint64 nextRecId_ = 1;
    TField* recId_ = nullptr;
};

// Parameters of a statement: ":name" in the text takes the value (as a SQL literal).
struct TParam {
    QString Name;
    QVariant Value;
};

// A data set filled from a statement on a connection.
class TCustomMyDataSet : public TDataSet {
public:
    TMyConnection* Connection = nullptr;
    QString SQL;              // the select statement
    QString SQLInsert;        // statements of a post; empty: made from the key fields
    QString SQLUpdate;
    QString SQLDelete;
    QString SQLRefresh;       // re-reads the current record (its :field parameters)
    QString SQLLock;
    QString UpdatingTable;    // the table the made statements write; empty: the columns' table
    QString KeyFields;        // ";"-separated; empty: the primary key columns
    struct TOptions {
        bool RequiredFields = true;    // NOT NULL columns without default are Required
        bool EnableBoolean = false;    // TINYINT(1) columns become Boolean fields
        bool DefaultValues = false;    // read the columns' defaults into DefaultExpression
    } Options;
    struct TRefreshOptions {
        bool AfterInsert = false;      // run the refresh statement after an insert
        bool AfterUpdate = false;      // ... and after an update
    } RefreshOptions;
    bool ReadOnly = false;
    bool MonitorIgnore = false;        // statements are marked for the monitor to skip
    std::vector<TParam> Params;

    TParam& ParamByName(const QString& name);   // created when missing
    void SetParam(const QString& name, const QVariant& value) { ParamByName(name).Value = value; }

    // runs the statement without result (rows affected)
    qint64 Execute();
    qint64 RowsAffected() const { return rowsAffected_; }
    // re-reads the current record through SQLRefresh (or a statement made from the keys)
    void RefreshRecord();
    // the statement with its parameters put in, as it would run (for the current record)
    QByteArray ExpandStatement(const QString& sql) const;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalPost(TUpdateKind kind) override;
    void InternalDelete() override;
    void AfterBind() override;

private:
    QByteArray KeyWhere(bool oldValues) const;
    QByteArray RefreshStatement() const;
    void ReadIntoBuffer(const QByteArray& statement);
    std::vector<const TField*> KeyFieldList() const;
    QString TargetTable() const;
    void RunWrite(const QString& sql, TUpdateKind kind);
    void LoadDefaults();
    qint64 rowsAffected_ = -1;
};

class TMyQuery : public TCustomMyDataSet {};

// A whole table: SELECT * FROM TableName.
class TMyTable : public TCustomMyDataSet {
public:
    QString TableName;
protected:
    void InternalOpen() override;
};
