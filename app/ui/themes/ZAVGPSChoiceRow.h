// The GPS movie choice: one radio cell per choosable movie (movies 1 and 2) and a "none" cell.
// Index 0 and 1 name a movie, 2 means no GPS log in use. A movie's cell is disabled when the movie
// has no GPS log.
#pragma once

#include <QWidget>

class QButtonGroup;
class QRadioButton;

class ZAVGPSChoiceRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kNoGPS = 2;

    explicit ZAVGPSChoiceRow(QWidget* parent = nullptr);

    // 0 → first movie's cell on; 1 → second; 2 (or anything else) → both off, the none cell on.
    void selectGPSWithIndex(int index);
    int getSelectedGPSIndex() const;
    void setCellEnabled(int movie, bool enabled);
    bool isCellEnabled(int movie) const;
    QRadioButton* cell(int index) const { return cells_[index]; }

  signals:
    // A click on a cell (changeGPSDisplay / changeNoGPSDisplay); not emitted by selectGPSWithIndex.
    void choiceClicked(int index);

  private:
    QButtonGroup* group_;
    QRadioButton* cells_[3];
};
