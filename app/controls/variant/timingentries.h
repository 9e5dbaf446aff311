// The timing page's time entries and diagram laid out for the time bases of
// a TimingBook (the settings dialog library's build only).

namespace NYX_CTL_NS {

#if NYX_CTL_VQ4DLG
class CTimingEntries {
public:
    // frameRate: none on pages without a frame-rate entry.
    CTimingEntries(nyx::controls::TimingBook& book, CTimeEdit& exposure, CTimeEdit& delay, CTimeWin& diagram,
                   CTimeEdit* frameRate = nullptr)
        : m_book(book), m_exposure(exposure), m_delay(delay), m_diagram(diagram), m_frameRate(frameRate) {}

    // Fields, texts, carets and unit labels of the entries for the current
    // time bases; the diagram takes the diagram time base.
    void BuildEntries();
    // The book's CheckLimits; when a value moved or was clamped, the entries
    // are rebuilt and show the new values, and so does the diagram.
    bool CheckLimits(std::int64_t& e, std::int64_t& d);

    // The unit label lines (marked-up) for the page's labels.
    QString exposureLabel, delayLabel, frameRateLabel;

private:
    nyx::controls::TimingBook& m_book;
    CTimeEdit& m_exposure;
    CTimeEdit& m_delay;
    CTimeWin& m_diagram;
    CTimeEdit* m_frameRate;
};
#endif

}  // namespace NYX_CTL_NS
