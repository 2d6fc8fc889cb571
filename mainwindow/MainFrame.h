#pragma once
// Placeholder until the main window lands.
struct MainFrame
{
    static int main(int, char **) { return 0; }
};
