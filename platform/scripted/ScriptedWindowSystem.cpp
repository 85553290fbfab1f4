// The scripted backend is written next.
