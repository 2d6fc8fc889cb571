#pragma once

#include <QTableView>

// The results table's view. Its highlighted row is only ever a row the user clicked:
// a click on a row's check box highlights the row as a click anywhere else on it does,
// and removing the highlighted row leaves no row highlighted (the plain view would
// highlight a neighbour by itself, which a second Delete would then remove). A cell's
// text is drawn only as far as the cell can show it, but copying a cell takes its whole
// text: the cut is for the eye only.
class ResultsTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ResultsTableView(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

protected slots:
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
};
