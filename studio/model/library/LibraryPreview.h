#pragma once

namespace quorl::studio {

// The application's one audition player. The project tempo is what auditions follow when
// tempo matching is on; setting it re-applies the playback rate.
class LibraryPreview {
public:
    static LibraryPreview& shared() {
        static LibraryPreview preview;
        return preview;
    }
    double projectTempo() const { return projectTempo_; }
    void setProjectTempo(double tempo) {
        projectTempo_ = tempo;
        ++rateApplications;
    }
    int rateApplications = 0; // how often the rate was re-applied

private:
    double projectTempo_ = 120.0;
};

} // namespace quorl::studio
