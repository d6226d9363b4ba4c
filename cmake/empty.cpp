// Keeps the game library non-empty until the game code lands.
