// A plain framework window showing an editor at the screen's top left, with
// no native title bar, as the window tests and the hosting test open it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

inline std::unique_ptr<juce::DocumentWindow> showInWindow (juce::Component& editor)
{
    auto window = std::make_unique<juce::DocumentWindow> ("Brezzo", juce::Colours::black, juce::DocumentWindow::closeButton);
    window->setUsingNativeTitleBar (false);
    window->setContentNonOwned (&editor, true);
    window->setTopLeftPosition (0, 0);
    window->setVisible (true);
    return window;
}
