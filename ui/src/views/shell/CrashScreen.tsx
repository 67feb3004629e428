import { Component, type ErrorInfo, type ReactNode } from "react";

interface CrashState {
  error: Error | null;
  componentStack: string;
}

// Replaces the whole page when drawing a view fails.
export class CrashScreen extends Component<{ children: ReactNode }, CrashState> {
  state: CrashState = { error: null, componentStack: "" };

  static getDerivedStateFromError(error: Error): Partial<CrashState> {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error("Uncaught error:", error, info);
    this.setState({ componentStack: info.componentStack ?? "" });
  }

  render() {
    const { error, componentStack } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="crash-screen" role="alert">
        <h1>Something went wrong.</h1>
        <details>
          <summary>Error Details</summary>
          {error.toString()}
          <div className="crash-trace">{componentStack}</div>
        </details>
        <button className="crash-reload" onClick={() => window.location.reload()}>
          Reload App
        </button>
      </div>
    );
  }
}
