#pragma once
// Shows the event log. It paints only the rows in sight and never lays out the others, so an
// append costs the same with ten lines or ten million; new lines scroll into view.
#include <QAbstractScrollArea>

class QAbstractItemModel;

namespace qvt {

class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);
    void set_model(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return model_; }

    int item_height() const { return item_height_; }
    void set_item_height(int height);
    // The first row in sight.
    int top_row() const;
    int visible_rows() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void update_range(bool follow_newest);

    QAbstractItemModel *model_ = nullptr;
    int item_height_ = 13;
};

} // namespace qvt
