#pragma once

#include "models/records.h"
#include "views/components.h"
#include "views/dialogs/card_dialog.h"

#include <QPointer>
#include <QThread>

#include <optional>

class Md3FilledButton;
class Md3TextButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class StatusChip;
class TimeChip;

// Writes one task of a type for an item with the AI assistant and stores it as the item's task
// (not stored for an item without id), off the UI thread. Reports the text only once stored.
class TaskGenerationWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskGenerationWorker)

public:
    TaskGenerationWorker(std::optional<qint64> item_id, const QString& title, const QString& body,
                         const QString& task_type, QObject* parent = nullptr);

    QString task_type() const { return m_task_type; }

signals:
    void succeeded(const QString& text);
    // `key` names the translated text for the failure; its details went to the log.
    void failed(const QString& key);

protected:
    void run() override;

private:
    std::optional<qint64> m_item_id;
    QString m_title;
    QString m_body;
    QString m_task_type;
};

// The reader for one roadmap item: its time and read state, its notes as reading text, and its
// comprehension task and practice exercise, each of which the AI can write anew. Mark flips the
// read state and reports it; the dialog stores nothing itself but the generated tasks.
class ItemDetailDialog final : public CardDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemDetailDialog)

public:
    static constexpr int DIALOG_WIDTH = 560;
    static constexpr int READING_MAX_HEIGHT = 180;

    // A task whose body is blank counts as absent.
    ItemDetailDialog(const RoadmapItem& item, const std::optional<ComprehensionTask>& task,
                     const std::optional<ComprehensionTask>& practice_task,
                     QWidget* parent = nullptr);
    ~ItemDetailDialog() override;

    bool is_done() const { return m_is_done; }
    // Shows a read state decided elsewhere (a save that failed puts the old one back); no signal.
    void set_done(bool is_done);

    // Whether a task of that type was generated and stored while the dialog was open.
    bool generated(const QString& task_type) const;

    StatusChip* status_chip() const { return m_status; }
    TimeChip* time_chip() const { return m_time; }
    QLabel* reading_label() const { return m_reading; }
    QLabel* task_label(const QString& task_type) const;
    QFrame* task_card(const QString& task_type) const;
    Md3TextButton* generate_button(const QString& task_type) const;
    Md3TextButton* close_button() const { return m_close; }
    Md3FilledButton* mark_button() const { return m_mark; }
    QLabel* error_line() const { return m_error; }
    // The most recent worker of that type while it runs.
    TaskGenerationWorker* worker(const QString& task_type) const;

signals:
    void read_toggled(bool is_done);

private:
    struct TaskSlot {
        QString type;
        const char* empty_key;
        const char* button_key;
        QFrame* card = nullptr;
        QLabel* label = nullptr;
        Md3TextButton* button = nullptr;
        bool has_content = false;
        bool generated = false;
        QPointer<TaskGenerationWorker> worker;
    };

    void build_task(TaskSlot& slot, QVBoxLayout* content, const char* heading_key,
                    const std::optional<ComprehensionTask>& task);
    void build_button(TaskSlot& slot);
    void generate(TaskSlot& slot);
    void on_generated(TaskSlot& slot, const QString& text);
    void on_failed(TaskSlot& slot, const QString& key);
    void style_task(TaskSlot& slot, const Colors& colors);
    void style_reading(const Colors& colors);
    // Word-wrapped texts get the height they need at the dialog's fixed width: a top-level
    // window does not ask its layout for heights by width by itself.
    void fit_texts();
    // The Generate buttons share the row with Close and Mark when all four fit, else they take
    // a row of their own above it, so no label is cut.
    void arrange_buttons();
    void toggle_read();
    void show_read_state();
    const TaskSlot& slot_for(const QString& task_type) const;

    RoadmapItem m_item;
    bool m_is_done;
    bool m_has_reading;
    TaskSlot m_exercise;
    TaskSlot m_practice;
    TimeChip* m_time;
    StatusChip* m_status;
    QLabel* m_reading;
    QWidget* m_reading_scroll;
    QHBoxLayout* m_generate_row;
    QHBoxLayout* m_button_row;
    ErrorLine* m_error;
    Md3TextButton* m_close;
    Md3FilledButton* m_mark;
};
