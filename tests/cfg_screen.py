"""What the cfgedit scenarios share: the default record and the menu screen."""

DEFAULTS = bytes([0, 0, 1, 2, 0, 0, 0, 0])


def screen(autosave, frame_limiter):
    """The menu as cfgedit shows it for these option states."""
    def state(on):
        return "Enabled" if on else "Disabled"
    return ("\nN2 Upgrade Configuration\n\n"
            "1 - Autosave:       %s\n"
            "2 - Frame Limiter:  %s\n"
            "S - Save & Quit\n"
            "Q - Quit without Saving\n"
            "\noption: " % (state(autosave), state(frame_limiter)))
