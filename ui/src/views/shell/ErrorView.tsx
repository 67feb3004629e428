export function ErrorView({ error }: { error: string }) {
  return (
    <div className="error-view" role="alert">
      Error: {error}
    </div>
  );
}
