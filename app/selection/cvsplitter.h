#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>

class QFrame;
class QWidget;

/// cVSplitter: turns a borderless frame into a vertical bar between two
/// side-by-side widgets of one window. The panes fill a band from Top down to
/// HeightOffset above the window's bottom edge, across its whole width; they
/// keep their proportion when the window is resized and never get narrower
/// than MinimumPane(). The left button drags the bar (the panes follow the
/// mouse in TrackSplit mode, else a bar drawn over the window shows where they
/// will go); Escape cancels a drag and is not passed on; the other buttons
/// start nothing. Works in the window's pixels.
///
/// Metrics, from the window's style (Fusion at 96 dpi in brackets):
/// sizing frame = PM_MdiSubWindowFrameWidth (4), border = PM_DefaultFrameWidth
/// (1), minimum tracking width = PM_MdiSubWindowMinimizedWidth (196). Default
/// Width = frame - border (3); MinimumPane = (tracking width - (2 x frame +
/// Width)) / 2 (92).
class cVSplitter : public QObject
{
    Q_OBJECT

public:
    explicit cVSplitter(QObject* parent = nullptr);
    ~cVSplitter() override;

    /// Takes the holder window, the two panes and the bar (its look is set:
    /// the active-border colour, the left-right resize pointer, above the
    /// other widgets). Returns false, keeping nothing, when a pane is missing.
    /// Lays nothing out: the first layout comes from the first property set or
    /// the first resize of the holder.
    bool SetControls(QWidget* holder, QWidget* left, QWidget* right, QFrame* bar);

    /// The bar's left edge. Setting places the bar there and lays out again
    /// from that place (a negative value is ignored).
    int Left() const { return m_Left; }
    void SetLeft(int left);
    /// The bar's width; 0 is ignored.
    std::uint8_t Width() const { return m_Width; }
    void SetWidth(std::uint8_t width);
    /// The top of the pane band; a negative value is ignored.
    int Top() const { return m_Top; }
    void SetTop(int top);
    /// The margin below the pane band; a negative value is ignored.
    int HeightOffset() const { return m_HeightOffset; }
    void SetHeightOffset(int offset);
    /// True from a left-button press on the bar to its release or a cancel.
    bool Splitting() const { return m_splitting; }
    /// Panes follow the mouse while dragging.
    bool TrackSplit() const { return m_TrackSplit; }
    void SetTrackSplit(bool track) { m_TrackSplit = track; }
    /// Cancels a drag: in TrackSplit mode the panes go back to where the drag
    /// started; otherwise nothing has moved. Nothing when not splitting.
    void CancelSplit();

    int MinimumPane() const { return m_minPane; }
    int BorderAdjustment() const { return m_borderAdjust; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitMetrics();
    void LayoutPanes();
    void PlacePanes(bool repaint);
    int clamped(int left) const;
    int mouseLeft(int xInBar) const;
    void InvertBar();
    void beginSplit(int xInBar);
    void moveSplit(int xInBar);
    void endSplit(int xInBar);
    void releaseScreen();

    QPointer<QWidget> m_holder;
    QPointer<QWidget> m_left;
    QPointer<QWidget> m_right;
    QPointer<QFrame> m_bar;
    QPointer<QWidget> m_ghost; // the inverted bar of a non-tracking drag

    int m_Left = 0;
    std::uint8_t m_Width = 0;
    int m_Top = 0;
    int m_HeightOffset = 0;
    int m_minPane = 0;
    int m_borderAdjust = 0;
    int m_clientWidth = 0;
    int m_paneBottom = 0;
    int m_scaleWidth = 0;
    double m_proportion = 0;
    bool m_TrackSplit = false;
    int m_dragStart = 0;
    double m_proportionAtStart = 0;
    bool m_splitting = false;
    bool m_ghostShown = false;
    int m_lastPlaced = 0;
};
