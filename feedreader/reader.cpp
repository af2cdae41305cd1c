// Reading one feed: fetch, detection and dispatch (completed with the reading issue).
